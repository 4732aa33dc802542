/*
 * Turns a parameter's normalised value into the short text the editor shows, with the format
 * chosen by the unit the parameter table gives that index. Two helpers do the number work: fixed
 * prints a magnitude and adds a minus only when the printed digits are not all zero, and decibels
 * converts a linear value with 20·log10. The synced-length functions turn the sync parameter's
 * note into a length at the host's tempo, or at usableTempo's fallback when there is none, and
 * convert samples to milliseconds as 1000 × samples / kLengthScale.
 */
#include "editor/QuillfenValueText.h"
#include "effect/QuillfenParameters.h"
#include "effect/QuillfenTrigger.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quillfen::editor {
namespace {

// The Unicode minus sign, used for every negative reading instead of a hyphen.
constexpr const char* kMinus = "\u2212";

std::string fixed(double value, int decimals) {
    char text[32];
    // Only the magnitude is printed, and the sign is decided below. For example, −0.04 at 1
    // decimal prints "0.0", reads back as zero and so gets no minus.
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value));
    // A value that rounds to zero has no sign.
    const bool negative = value < 0 && std::strtod(text, nullptr) != 0.0;
    return (negative ? kMinus : "") + std::string(text);
}

// A linear gain or level in decibels; silence is minus infinity.
std::string decibels(float value, const char* unit) {
    // Zero, negative and NaN values all fail value > 0, so they read as minus infinity and never
    // reach log10.
    if (!(value > 0.0f)) return std::string(kMinus) + "\u221e " + unit;
    // For example, 0.5 gives 20·log10(0.5) ≈ −6.02, which shows as "−6.0 dB".
    return fixed(20.0 * std::log10(double(value)), 1) + " " + unit;
}

} // namespace

std::string valueText(int32_t index, float value) {
    // Indices outside the table give an empty string rather than a table read.
    if (index < 0 || index >= kNumParams) return {};
    const ParameterInfo& info = kParameterTable[size_t(index)];
    switch (info.unit) {
    case ParameterUnit::kGain:
        return decibels(value, "dB");
    case ParameterUnit::kLevel:
        return decibels(value, "dBFS");
    case ParameterUnit::kLength:
        // lengthInSamples first makes the value a whole sample count, which is then read as
        // milliseconds at kLengthScale samples per second.
        return fixed(1000.0 * double(lengthInSamples(value)) / kLengthScale, 1) + " ms";
    case ParameterUnit::kPan: {
        // The value is the echo's share sent left.
        const long left = std::lround(100.0 * double(value));
        if (left == 50) return "centre";
        return left > 50 ? std::to_string(left) + "% L" : std::to_string(100 - left) + "% R";
    }
    case ParameterUnit::kCutoff:
        return fixed(double(value), 3);
    case ParameterUnit::kResonance:
        // Any resonance above 0.98 reads as 0.98.
        return fixed(double(std::fmin(value, 0.98f)), 2);
    case ParameterUnit::kWords:
        return info.word(info.wordIndex(value));
    case ParameterUnit::kTime:
        return fixed(unitOf(info, value), 1) + " ms";
    case ParameterUnit::kDecibels:
        return fixed(unitOf(info, value), 1) + " dB";
    case ParameterUnit::kFrequency: {
        // Rounded to 1 Hz first, so that a value a hair under 1 kHz reads "1.00 kHz".
        const double hz = std::round(unitOf(info, value));
        return hz < 1000.0 ? fixed(hz, 0) + " Hz" : fixed(hz / 1000.0, 2) + " kHz";
    }
    }
    return {};
}

std::string syncedLengthValue(float sync, double tempo) {
    const int32_t note = kParameterTable[kSync].wordIndex(sync);
    // Word 0 of sync is off, so nothing is shown.
    if (note <= 0) return {};
    const SyncedLength length =
        syncedLength(note, usableTempo(tempo), kLengthScale, lineLength(kLengthScale));
    return fixed(1000.0 * double(length.samples) / kLengthScale, 1) + " ms";
}

std::string tempoText(double tempo) {
    if (!(tempo > 0.0)) return "none";
    const double bpm = usableTempo(tempo);
    // Whole tempos print without decimals (120 gives "120 BPM") and others with one (97.5 gives
    // "97.5 BPM").
    return fixed(bpm, bpm == std::floor(bpm) ? 0 : 1) + " BPM";
}

std::string syncedLengthText(float sync, double tempo) {
    const int32_t note = kParameterTable[kSync].wordIndex(sync);
    if (note <= 0) return {};
    const double bpm = usableTempo(tempo);
    const SyncedLength length = syncedLength(note, bpm, kLengthScale, lineLength(kLengthScale));
    std::string text = std::string(kSyncWords[note]) + " at " + tempoText(bpm);
    // tempo is tested before usableTempo, so a non-positive value marks that the fallback tempo
    // was used.
    if (!(tempo > 0.0)) text += " (no host tempo)";
    // Where the note is longer than the line, syncedLength halves it, and the text names the note
    // it became.
    if (length.halvings > 0) text += ", as " + halvedNoteName(note, length.halvings);
    return text + " = " + fixed(1000.0 * double(length.samples) / kLengthScale, 1) + " ms";
}

} // namespace quillfen::editor
