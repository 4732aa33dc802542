// The parameter record: one row per parameter, read by everything that lists parameters (the
// effect's names and displays, the command's units and help, the LV2 Turtle, the editor's
// captions, the README's tables through a test). A new parameter is a new row after the last,
// plus its sound in the sample loop; a row left incomplete fails the build.
//
// Every value is 0 … 1 as the effect stores it; the unit says what that range stands for.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

enum QuillfenParameter : int32_t {
    kWet = 0,
    kDelayPan,
    kDelayLen,
    kDelayFb,
    kFilterCutoff,
    kFilterReso,
    kFilterType,
    kOutVol,
    kThreshold,
    kTreshLength, // the trigger's hold time
    kDirection,
    // The trigger that follows loudness; each at its default leaves the sound as above.
    kDetector,
    kAttack,
    kRelease,
    kHysteresis,
    kTiming,
    kFade,
    kDuck,
    // The delay length as a note value at the host's tempo; off leaves delay-len as above.
    kSync,
    // What the trigger listens to: the input, or the key (sidechain) input.
    kListen,
    // What the trigger gates (the echo heard, or what enters the line), and a filter on what it
    // hears; each at its default leaves the sound as above.
    kGate,
    kListenFilter,
    kListenFreq,
    kNumParams
};

// The parameters every version has had: a state or session without the others restores them
// at their defaults.
constexpr int32_t kNumClassicParams = kDetector;

constexpr int32_t kNumPrograms = 16;

namespace quillfen {

// Samples in a length value of 1, whatever the sample rate: lengths (the delay, the hold) are
// fractions of it, and the delay line holds that many samples.
constexpr int32_t kLengthScale = 44100;

// What 0 … 1 stands for.
enum class ParameterUnit {
    kLength,    // 0 … kLengthScale samples (shown in ms at the rate in use)
    kLevel,     // a level of 0 … 1 on the mono input, shown in dBFS
    kGain,      // a gain of 0 … 1, shown in dB
    kPan,       // the share sent left, the rest right
    kCutoff,    // the filter's coefficient (shown as where it cuts)
    kResonance, // the filter's resonance
    kWords,     // one of two or more words (two: split at 0.5)
    kTime,      // a time in ms between low and high (logarithmic where logScale says)
    kDecibels,  // a difference in dB between low and high
    kFrequency, // a frequency in Hz between low and high (logarithmic where logScale says)
};

} // namespace quillfen

struct ParameterInfo {
    const char* name;        // the effect's own name; the command takes it
    const char* symbol;      // the LV2 port symbol (and session key): letters, digits, '_'
    const char* hostName;    // what a host shows ("Delay length")
    const char* caption;     // under the editor's control, lower case, short
    const char* group;       // the part of the effect it belongs to: delay, filter, mix, trigger
    const char* meaning;     // a few words: the command's info and the README
    const char* description; // a sentence or two: what hosts show as the port's comment
    const char* label;       // the effect's unit label
    quillfen::ParameterUnit unit;
    float defaultValue; // the value a new program holds
    float hostDefault;  // the default hosts are told (the effect base's 0.5)
    const char* below;  // words: the first (shown below 0.5 where there are two)
    const char* above;  // words: the last (shown from 0.5 up where there are two)
    // Words: every word, first to last, where there are more than two.
    const char* const* choices = nullptr;
    int32_t choiceCount = 0;
    // Times, decibels and frequencies: what 0 and 1 stand for, and whether the scale between is
    // logarithmic.
    float low = 0.0f, high = 0.0f;
    bool logScale = false;

    constexpr bool words() const { return unit == quillfen::ParameterUnit::kWords; }
    // Whether 0 … 1 stands for an amount in a unit between low and high (ms, dB or Hz).
    constexpr bool ranged() const {
        return unit == quillfen::ParameterUnit::kTime ||
               unit == quillfen::ParameterUnit::kDecibels ||
               unit == quillfen::ParameterUnit::kFrequency;
    }
    // (choiceCount, not the pointer, says whether there is a list: comparing a global's
    // address with null is no constant expression under the sanitizers.)
    constexpr int32_t wordCount() const { return !words() ? 0 : choiceCount > 0 ? choiceCount : 2; }
    constexpr const char* word(int32_t i) const {
        return choiceCount > 0 ? choices[i] : i == 0 ? below : above;
    }
    // The word a value stands for: n words share 0 … 1 in equal parts (two: split at 0.5).
    constexpr int32_t wordIndex(float value) const {
        const int32_t n = wordCount();
        const int32_t i = value >= 1.0f ? n - 1 : value > 0.0f ? int32_t(value * float(n)) : 0;
        return i < n - 1 ? i : n - 1;
    }
    // The value that stands for word i: 0 … 1 in equal steps, first to last.
    constexpr float wordValue(int32_t i) const {
        return wordCount() > 1 ? float(i) / float(wordCount() - 1) : 0.0f;
    }
};

namespace quillfen {

inline constexpr const char* kDetectorWords[] = {"sample", "peak", "rms"};
// Off, then note values from the shortest (t: triplet, d: dotted); QuillfenTempo.h holds their
// lengths in beats.
inline constexpr const char* kSyncWords[] = {"off",  "1/64", "1/32", "1/16t", "1/16", "1/16d",
                                             "1/8t", "1/8",  "1/8d", "1/4t",  "1/4",  "1/4d",
                                             "1/2t", "1/2",  "1/2d", "1/1"};
// The listening filter's kinds, in the order of ListeningFilter::Kind.
inline constexpr const char* kListenFilterWords[] = {"off", "high-pass", "low-pass", "band-pass"};

} // namespace quillfen

inline constexpr std::array<ParameterInfo, kNumParams> kParameterTable = {{
    {"wet", "wet", "Wet", "wet", "mix",
     "echo level while the trigger holds; the dry signal drops by the same amount",
     "Echo level while the trigger holds, 0 to 1; the dry signal drops by the same amount at "
     "once (1: echo only).",
     "%", quillfen::ParameterUnit::kGain, 0.5f, 0.5f, nullptr, nullptr},
    {"delay-pan", "delay_pan", "Echo pan", "pan", "delay",
     "share of the echo sent left (the rest goes right)",
     "Share of the echo sent to the left output, 0 to 1; the rest goes right (0.5: centre).", "%",
     quillfen::ParameterUnit::kPan, 0.5f, 0.5f, nullptr, nullptr},
    {"delay-len", "delay_len", "Delay length", "length", "delay", "delay length",
     "Delay as a fraction of 44100 samples, 0 to 1, at any sample rate (1: 44100 samples, one "
     "second at 44.1 kHz).",
     "%", quillfen::ParameterUnit::kLength, 0.5f, 0.5f, nullptr, nullptr},
    {"delay-fb", "delay_fb", "Feedback", "feedback", "delay",
     "feedback of the delay line, per repeat",
     "Share of the delayed signal fed back into the delay line, 0 to 1.", "%",
     quillfen::ParameterUnit::kGain, 0.4f, 0.5f, nullptr, nullptr},
    {"filter-cutoff", "filter_cutoff", "Filter cutoff", "cutoff", "filter",
     "filter coefficient: where the echo's filter cuts",
     "Coefficient of the echo's resonant filter, 0 to 1 (used within 0.01 to 0.99): higher moves "
     "the corner frequency up.",
     "%", quillfen::ParameterUnit::kCutoff, 1.0f, 0.5f, nullptr, nullptr},
    {"filter-reso", "filter_reso", "Filter resonance", "reso", "filter", "filter resonance",
     "Resonance of the echo's filter, 0 to 1 (used up to 0.98).", "%",
     quillfen::ParameterUnit::kResonance, 0.0f, 0.5f, nullptr, nullptr},
    {"filter-type", "filter_type", "Filter type", "type", "filter",
     "low-pass or high-pass echo filter",
     "The echo's filter: low-pass below 0.5, high-pass from 0.5.", "",
     quillfen::ParameterUnit::kWords, 0.0f, 0.5f, "LP", "HP"},
    {"outvol", "outvol", "Output volume", "out", "mix", "output gain",
     "Gain on the sum of dry signal and echo, 0 to 1 (1: unity); the result is clipped to -1 ... "
     "1.",
     "%", quillfen::ParameterUnit::kGain, 1.0f, 0.5f, nullptr, nullptr},
    {"threshold", "threshold", "Threshold", "threshold", "trigger",
     "trigger level on the mono input's absolute value",
     "Trigger level on the absolute value of the mono input (left and right averaged), 0 to 1 "
     "(1: full scale).",
     "%", quillfen::ParameterUnit::kLevel, 1.0f, 0.5f, nullptr, nullptr},
    {"tresh.length", "tresh_length", "Hold length", "hold", "trigger",
     "how long the input must stay past the threshold",
     "How long the input must stay past the threshold before the echo is heard, as a fraction "
     "of 44100 samples, 0 to 1, at any sample rate.",
     "%", quillfen::ParameterUnit::kLength, 1.0f, 0.5f, nullptr, nullptr},
    {"direction", "direction", "Direction", "dir", "trigger",
     "the trigger counts samples below (down) or above (up) the threshold",
     "Down (below 0.5): the trigger holds while the input stays at or below the threshold; up "
     "(from 0.5): while it stays at or above it.",
     "", quillfen::ParameterUnit::kWords, 0.0f, 0.5f, "down", "up"},
    {"detector", "detector", "Detector", "detect", "trigger",
     "what the trigger compares with the threshold: single samples, or the level's peak or RMS",
     "Sample (0): each sample's absolute value, as the trigger always has. Peak (0.5) and RMS (1): "
     "the level of the mono input, following it with the attack and release times.",
     "", quillfen::ParameterUnit::kWords, 0.0f, 0.0f, "sample", "rms", quillfen::kDetectorWords, 3},
    {"attack", "attack", "Attack", "attack", "trigger",
     "how fast the detected level rises (peak and rms)",
     "How fast the detected level rises, 0.1 to 100 ms (peak and RMS detectors).", "ms",
     quillfen::ParameterUnit::kTime, 0.566323f, 0.566323f, nullptr, nullptr, nullptr, 0, 0.1f,
     100.0f, true},
    {"release", "release", "Release", "release", "trigger",
     "how fast the detected level falls (peak and rms)",
     "How fast the detected level falls, 5 to 2000 ms (peak and RMS detectors).", "ms",
     quillfen::ParameterUnit::kTime, 0.567674f, 0.567674f, nullptr, nullptr, nullptr, 0, 5.0f,
     2000.0f, true},
    {"hysteresis", "hysteresis", "Hysteresis", "hyst", "trigger",
     "how far back past the threshold the level must move before an open trigger closes",
     "Once open, the trigger closes only when the level has moved this far back past the "
     "threshold, 0 to 24 dB; the hold length still counts before it opens.",
     "dB", quillfen::ParameterUnit::kDecibels, 0.0f, 0.0f, nullptr, nullptr, nullptr, 0, 0.0f,
     24.0f},
    {"timing", "timing", "Timing", "timing", "delay",
     "lengths in samples (fractions of 44100 at any rate) or in seconds at the rate in use",
     "Samples (0): delay and hold lengths are fractions of 44100 samples at any rate. Seconds (1): "
     "fractions of one second at the rate in use.",
     "", quillfen::ParameterUnit::kWords, 0.0f, 0.0f, "samples", "seconds"},
    {"fade", "fade", "Fade", "fade", "mix", "time the echo and dry gains take to their new values",
     "Time over which the echo and the dry gain move to their new values when the trigger opens "
     "or closes, 0 to 50 ms (0: the echo fades in over a few samples, the dry switches at once).",
     "ms", quillfen::ParameterUnit::kTime, 0.0f, 0.0f, nullptr, nullptr, nullptr, 0, 0.0f, 50.0f},
    {"duck", "duck", "Duck", "duck", "mix",
     "whether the dry drops by the wet amount while the echo sounds",
     "On (1): the dry signal drops by the wet amount while the echo sounds. Off (0): the dry stays "
     "at full level and the echo is added.",
     "", quillfen::ParameterUnit::kWords, 1.0f, 1.0f, "off", "on"},
    {"sync", "sync", "Tempo sync", "sync", "delay",
     "delay length as a note value at the host's tempo (off: delay-len)",
     "Off (0): the delay length is delay-len. A note value, 1/64 to 1/1 (t: triplet, d: dotted): "
     "the delay is that note at the host's tempo (120 BPM when the host gives none), whatever "
     "timing says; a note longer than the delay line is halved until it fits.",
     "", quillfen::ParameterUnit::kWords, 0.0f, 0.0f, "off", "1/1", quillfen::kSyncWords, 16},
    {"listen", "listen", "Listen to", "listen", "trigger",
     "what the trigger listens to: the input, or the key input's mono mix",
     "Input (0): the trigger listens to the input, as always. Key (1): it listens to the key "
     "(sidechain) input's mono mix, with every detector; the echo still comes from the input. An "
     "unconnected key is silence.",
     "", quillfen::ParameterUnit::kWords, 0.0f, 0.0f, "input", "key"},
    {"gate", "gate", "Gate", "gate", "trigger",
     "what the trigger gates: the echo heard, or what is sent into the delay",
     "Echo (0): the trigger gates the echo heard, as always. Send (1): it gates what enters the "
     "delay line; the echoes ring out after it closes, heard at the wet level all the time, and "
     "the dry signal is never ducked. Fade shapes the send's opening and closing.",
     "", quillfen::ParameterUnit::kWords, 0.0f, 0.0f, "echo", "send"},
    {"listen-filter", "listen_filter", "Listening filter", "hears", "trigger",
     "a filter on what the trigger hears (never on the sound)",
     "Off (0): the trigger hears its signal as it is. High-pass, low-pass or band-pass: a "
     "second-order filter at listen-freq on what the trigger hears (the input's or the key's "
     "mono mix), never on the sound.",
     "", quillfen::ParameterUnit::kWords, 0.0f, 0.0f, "off", "band-pass",
     quillfen::kListenFilterWords, 4},
    {"listen-freq", "listen_freq", "Listening frequency", "freq", "trigger",
     "where the listening filter cuts (or centres, band-pass)",
     "Corner of the listening filter's high-pass or low-pass, or centre of its band-pass, 20 to "
     "20000 Hz (limited below half the sample rate).",
     "Hz", quillfen::ParameterUnit::kFrequency, 0.566323f, 0.566323f, nullptr, nullptr, nullptr, 0,
     20.0f, 20000.0f, true},
}};

namespace quillfen::detail {

constexpr bool filled(const char* text) {
    return text != nullptr && text[0] != 0;
}

constexpr bool isSymbol(const char* text) {
    if (!filled(text) || (text[0] >= '0' && text[0] <= '9')) return false;
    for (const char* c = text; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
              *c == '_'))
            return false;
    return true;
}

constexpr bool sameText(const char* a, const char* b) {
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

constexpr bool complete(const ParameterInfo& p) {
    const bool unitValue = p.defaultValue >= 0.0f && p.defaultValue <= 1.0f &&
                           p.hostDefault >= 0.0f && p.hostDefault <= 1.0f;
    bool wordsRight = p.words() ? filled(p.below) && filled(p.above)
                                : p.below == nullptr && p.above == nullptr && p.choiceCount == 0;
    if (p.choiceCount > 0) {
        wordsRight = wordsRight && p.choiceCount > 2 && sameText(p.choices[0], p.below) &&
                     sameText(p.choices[p.choiceCount - 1], p.above);
        for (int32_t i = 0; wordsRight && i < p.choiceCount; ++i)
            wordsRight = filled(p.choices[i]);
    }
    const bool rangeRight = p.ranged() ? p.high > p.low && (!p.logScale || p.low > 0.0f)
                                       : p.low == 0.0f && p.high == 0.0f && !p.logScale;
    return filled(p.name) && isSymbol(p.symbol) && filled(p.hostName) && filled(p.caption) &&
           filled(p.group) && filled(p.meaning) && filled(p.description) && p.label != nullptr &&
           unitValue && wordsRight && rangeRight;
}

constexpr bool recordComplete() {
    for (std::size_t i = 0; i < kParameterTable.size(); ++i) {
        if (!complete(kParameterTable[i])) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (sameText(kParameterTable[i].name, kParameterTable[j].name) ||
                sameText(kParameterTable[i].symbol, kParameterTable[j].symbol))
                return false;
    }
    return true;
}

} // namespace quillfen::detail

static_assert(quillfen::detail::recordComplete(),
              "every parameter row needs its name, symbol, host name, caption, group, meaning, "
              "description, label, defaults within 0 … 1 and (only for words) its two words; "
              "names and symbols unique");

namespace quillfen {

// A time's, a difference's or a frequency's value (0 … 1) in its unit: ms, dB or Hz between
// low and high.
inline double unitOf(const ParameterInfo& p, float value) {
    const double v = std::clamp(double(value), 0.0, 1.0);
    return p.logScale ? p.low * std::pow(double(p.high) / p.low, v)
                      : p.low + v * (double(p.high) - p.low);
}

// The value (0 … 1) of an amount in the parameter's unit, limited to its range.
inline float valueOfUnit(const ParameterInfo& p, double amount) {
    const double a = std::clamp(amount, double(p.low), double(p.high));
    return float(p.logScale ? std::log(a / p.low) / std::log(double(p.high) / p.low)
                            : (a - p.low) / (double(p.high) - p.low));
}

} // namespace quillfen
