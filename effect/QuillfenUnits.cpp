/*
 * Converts parameter values between the normalised 0 … 1 value and the text a person reads or
 * types: lengths in ms, s or samples, levels and gains in dB, frequencies in Hz, per cent, and a
 * parameter's own words. Reading text has two stages. check tests the form and every limit that
 * holds at any rate, and resolveValueText turns an accepted ValueText into a value once the sample
 * rate and timing mode are known. valueInUnits and scaleInUnits go the other way; they read other
 * parameters' values (timing, sync, filter type, resonance) from a map by name. Every lookup goes
 * by name through kParameterTable, and a name not in it only takes and shows plain 0 to 1 numbers.
 */
#include "effect/QuillfenUnits.h"
#include "effect/QuillfenFilter.h"
#include "effect/QuillfenTrigger.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillfen {
namespace {

using Kind = ParameterUnit;

// The parameter called name, as the effect names it; null for another name.
const ParameterInfo* entryOf(const std::string& name) {
    // A linear search in table order, so the first entry whose name matches exactly, case
    // included, is returned.
    for (const ParameterInfo& p : kParameterTable)
        if (name == p.name) return &p;
    return nullptr;
}

// Up to decimals digits after the point, trailing zeros dropped: 250, 229.71, -6.02.
std::string decimal(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    // Zeros are trimmed only when a point was printed, so "250" keeps its zeros at 0 decimals;
    // decimal(-0.001, 2) prints "-0.00", becomes "-0" and is returned as "0".
    if (s.find('.') != std::string::npos) {
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

// From 1000 Hz up the value is shown in kHz with up to two decimals, below that in whole Hz: 2000
// gives "2 kHz" and 229.71 gives "230 Hz".
std::string hertz(double hz) {
    return hz >= 1000 ? decimal(hz / 1000, 2) + " kHz" : decimal(hz, 0) + " Hz";
}

// A case-insensitive ASCII comparison of whole strings; the lengths must match, so the empty
// suffix matches only an empty remainder.
bool sameWord(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

using Unit = ValueText::Unit;
using Written = ValueText;

// False when text is neither a number with a known unit nor a word.
bool split(const std::string& text, Written& out) {
    // strtod would skip leading spaces, so text that starts with one is refused here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    // Text that starts with a letter is a word, except text beginning with "inf" in any case,
    // which goes on to strtod and reads as infinity; a word beginning with "nan" is refused.
    if (std::isalpha(static_cast<unsigned char>(text[0])) && !sameWord(text.substr(0, 3), "inf")) {
        out.unit = Unit::Word;
        out.word = text;
        return !sameWord(text.substr(0, 3), "nan");
    }
    // strtod must consume at least one character and must not give NaN; what follows the number
    // must then be one suffix below, case-insensitive and without a space, so "250MS" is 250 ms
    // but "250 ms" fails.
    char* end = nullptr;
    out.number = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || std::isnan(out.number)) return false;
    static const struct {
        const char* suffix;
        Unit unit;
        double scale; // of the number written, to the unit's
    } kSuffixes[] = {
        {"", Unit::None, 1},       {"ms", Unit::Milliseconds, 1}, {"s", Unit::Seconds, 1},
        {"smp", Unit::Samples, 1}, {"dB", Unit::Decibels, 1},     {"dBFS", Unit::Decibels, 1},
        {"Hz", Unit::Hertz, 1},    {"kHz", Unit::Hertz, 1000},    {"%", Unit::Percent, 1}};
    // The number is scaled into its unit's measure, so "2kHz" becomes 2000 Hz; "dB" and "dBFS"
    // give the same unit.
    for (const auto& s : kSuffixes)
        if (sameWord(end, s.suffix)) {
            out.unit = s.unit;
            out.number *= s.scale;
            return true;
        }
    return false;
}

// The kind of quantity a unit writes, named in error messages.
const char* unitName(Unit unit) {
    switch (unit) {
    case Unit::Milliseconds:
    case Unit::Seconds:
    case Unit::Samples:
        return "a length";
    case Unit::Decibels:
        return "a level in dB";
    case Unit::Hertz:
        return "a frequency";
    case Unit::Percent:
        return "a percentage";
    case Unit::Word:
    case Unit::None:
        break;
    }
    return "a number";
}

// Per cent of the 0 … 1 value, where the effect shows per cent; lengths take ms, s and samples.
bool takesPercent(const ParameterInfo& e) {
    return std::strcmp(e.label, "%") == 0 && e.unit != Kind::kLength;
}

// A plain number is accepted for any name, even an unknown one; every other unit needs a known
// parameter. Per cent is decided before the switch, so pan, cutoff and resonance take only plain
// numbers and, where takesPercent allows, per cent.
bool takes(const ParameterInfo* e, Unit unit) {
    if (unit == Unit::None) return true;
    if (!e) return false;
    if (unit == Unit::Percent) return takesPercent(*e);
    switch (e->unit) {
    case Kind::kLength:
        return unit == Unit::Milliseconds || unit == Unit::Seconds || unit == Unit::Samples;
    case Kind::kLevel:
    case Kind::kGain:
        return unit == Unit::Decibels;
    case Kind::kWords:
        return unit == Unit::Word;
    case Kind::kTime:
        return unit == Unit::Milliseconds || unit == Unit::Seconds;
    case Kind::kDecibels:
        return unit == Unit::Decibels;
    case Kind::kFrequency:
        return unit == Unit::Hertz;
    case Kind::kPan:
    case Kind::kCutoff:
    case Kind::kResonance:
        break;
    }
    return false;
}

// The word's index among the parameter's words; -1 for none of them.
int32_t wordIndexOf(const ParameterInfo& e, const std::string& word) {
    for (int32_t i = 0; i < e.wordCount(); ++i)
        if (sameWord(word, e.word(i))) return i;
    return -1;
}

// A time, difference or frequency as written, in the parameter's unit (ms, dB or Hz).
double amountOf(const Written& w) {
    // Only seconds are converted, into ms; kHz were already scaled by split, and dB and Hz pass
    // through unchanged.
    return w.unit == Unit::Seconds ? w.number * 1000.0 : w.number;
}

// The form and every limit that does not depend on the rate.
bool check(const std::string& name, const std::string& text, Written& w, std::string& error) {
    const ParameterInfo* e = entryOf(name);
    // Built before any test because three different failures share this message; for a known name
    // it also lists what the parameter takes.
    const std::string notANumber = "'" + text + "' is not a number" +
                                   (e ? ", and " + name + " takes " + unitsTaken(name) : "");
    // A parameter's own words come first: a note value such as 1/8d is no number.
    if (e && e->words() && wordIndexOf(*e, text) >= 0) {
        w.unit = Unit::Word;
        w.word = text;
        return true;
    }
    // Text that split refuses, or a word given to a parameter that takes no words, gets the
    // not-a-number message rather than a complaint about its unit.
    if (!split(text, w) || (w.unit == Unit::Word && !takes(e, w.unit))) {
        error = notANumber;
        return false;
    }
    // For example "5Hz" for a length fails with "… takes 250ms, 0.25s, 11025smp or 0 to 1, not a
    // frequency"; for an unknown name every unit except a plain number fails here.
    if (!takes(e, w.unit)) {
        error = name + " takes " + unitsTaken(name) + ", not " + unitName(w.unit);
        return false;
    }
    switch (w.unit) {
    case Unit::None:
        // The negated comparison also refuses the infinity that strtod reads from "inf".
        if (!(w.number >= 0.0 && w.number <= 1.0)) {
            error = text + " is outside 0 to 1 (values are normalised";
            // The parenthesis opened above is closed in both branches, and the hint to write units
            // is added only when the parameter takes more than 0 to 1.
            error += unitsTaken(name) != "0 to 1" ? "; or write " + unitsTaken(name) + ")" : ")";
            return false;
        }
        return true;
    case Unit::Percent:
        if (!(w.number >= 0.0 && w.number <= 100.0)) {
            error = "takes 0% to 100%";
            return false;
        }
        return true;
    case Unit::Word:
        if (wordIndexOf(*e, w.word) < 0) {
            error = notANumber;
            return false;
        }
        return true;
    default:
        break;
    }
    // A ranged parameter is checked against its stored range in its own unit, whatever suffix was
    // written, so "0.25s" is compared as 250 ms.
    if (e && e->ranged()) {
        const char* unit = e->unit == Kind::kTime        ? " ms"
                           : e->unit == Kind::kFrequency ? " Hz"
                                                         : " dB";
        // In float, as the range is stored: "0.1ms" is the least attack, though 0.1f > 0.1.
        const float amount = float(amountOf(w));
        if (!(amount >= e->low && amount <= e->high)) {
            error = "takes " + decimal(e->low, 1) + unit + " to " + decimal(e->high, 1) + unit;
            return false;
        }
        return true;
    }
    // Without a range, only limits that hold at every rate are tested here; the ms and s limits
    // depend on the rate and are left to resolveValueText.
    switch (w.unit) {
    case Unit::None:
    case Unit::Word:
    case Unit::Hertz:
    case Unit::Percent:
        return true;
    case Unit::Decibels:
        // Levels and gains are linear 0 … 1 values with 1 as 0 dB, so only 0 dB and below can be
        // reached. e is known here, because takes refuses dB when the name is unknown.
        if (!(w.number <= 0.0)) {
            error = e->unit == Kind::kLevel ? "at most 0 dBFS (a level of 1)"
                                            : "at most 0 dB (a gain of 1)";
            return false;
        }
        return true;
    case Unit::Milliseconds:
    case Unit::Seconds:
    case Unit::Samples:
        if (!(w.number >= 0.0)) {
            error = "a length is 0 or more";
            return false;
        }
        // Lengths are whole samples, rounded to the nearest as lengths in ms and s are: the
        // limit applies to the rounded count.
        if (w.unit == Unit::Samples && std::floor(w.number + 0.5) > kLengthScale) {
            error = "at most " + decimal(kLengthScale, 0) + " samples";
            return false;
        }
        return true;
    }
    return true;
}

// Turns a sample count into ms at rate with two decimals: 11025 samples at 44100 Hz gives "250
// ms".
std::string milliseconds(double samples, double rate) {
    return decimal(samples * 1000.0 / rate, 2) + " ms";
}

// Which length a note of sync sounds as at tempo and rate.
std::string syncedInUnits(int32_t note, double tempo, double rate) {
    // For example, a one-beat note at 120 BPM and 48000 Hz is exactly 1 × 60 × 48000 / 120 = 24000
    // samples, shown as "= 500 ms". When the note is halved, the ms shown are the exact halved
    // length, while the count in parentheses is the rounded length that sounds.
    const SyncedLength length = syncedLength(note, tempo, rate, lineLength(rate));
    std::string text = std::string(kSyncWords[note]) + " at " + decimal(tempo, 2) +
                       " BPM = " + decimal(length.exact * 1000.0 / rate, 2) + " ms";
    if (length.halvings > 0)
        text += ", longer than the delay line: " + halvedNoteName(note, length.halvings) + " = " +
                decimal(std::ldexp(length.exact, -length.halvings) * 1000.0 / rate, 2) + " ms";
    return text + " (" + decimal(length.samples, 0) + " samples)";
}

std::string decibels(float value) {
    // 0.5 gives "-6.02"; 0 and below give "-inf" rather than a log of zero.
    return value > 0.0f ? decimal(20.0 * std::log10(double(value)), 2) : std::string("-inf");
}

} // namespace

// Names the forms a parameter takes, for help and error messages, chosen by its unit kind. Pan,
// cutoff and resonance fall through to the per-cent-or-plain text, and word lists end in "or 0 to
// 1".
std::string unitsTaken(const std::string& name) {
    const ParameterInfo* e = entryOf(name);
    if (!e) return "0 to 1";
    std::string percent = takesPercent(*e) ? "0% to 100% or 0 to 1" : "0 to 1";
    switch (e->unit) {
    case Kind::kLength:
        return "250ms, 0.25s, 11025smp or 0 to 1";
    case Kind::kLevel:
        return "dBFS (-20dB), " + percent;
    case Kind::kGain:
        return "dB (-6dB), " + percent;
    case Kind::kWords: {
        std::string words;
        for (int32_t i = 0; i < e->wordCount(); ++i)
            words += std::string(e->word(i)) + (i + 1 < e->wordCount() ? ", " : " or 0 to 1");
        return words;
    }
    case Kind::kTime:
        // The time and dB examples come from the parameter's own range: its least time, and a
        // quarter of its highest dB amount, rounded.
        return "ms (" + decimal(e->low, 1) + "ms) or 0 to 1";
    case Kind::kDecibels:
        return "dB (" + decimal(e->high / 4, 0) + "dB) or 0 to 1";
    case Kind::kFrequency:
        return "Hz (2000Hz, 2kHz) or 0 to 1";
    case Kind::kPan:
    case Kind::kCutoff:
    case Kind::kResonance:
        break;
    }
    return percent;
}

// Tests the text without a sample rate, discarding the parsed form, so limits that depend on the
// rate go untested.
bool checkValueText(const std::string& name, const std::string& text, std::string& error) {
    Written w;
    return check(name, text, w, error);
}

// Keeps the parsed form in value, so resolveValueText can finish it once the rate is known.
bool readValueText(const std::string& name, const std::string& text, ValueText& value,
                   std::string& error) {
    return check(name, text, value, error);
}

bool parseValueText(const std::string& name, const std::string& text, double sampleRate,
                    float& value, std::string& error, bool secondsTiming) {
    Written w;
    return check(name, text, w, error) &&
           resolveValueText(name, w, sampleRate, value, error, secondsTiming);
}

// w must be a form that check accepted for the same name; the word and Hz cases use e without
// testing it for null.
bool resolveValueText(const std::string& name, const ValueText& w, double sampleRate, float& value,
                      std::string& error, bool secondsTiming) {
    const ParameterInfo* e = entryOf(name);
    // A ranged parameter maps its amount, with seconds turned into ms, through valueOfUnit,
    // whatever unit was written.
    if (e && w.unit != Unit::None && e->ranged()) {
        value = valueOfUnit(*e, amountOf(w));
        return true;
    }
    switch (w.unit) {
    case Unit::None:
        value = float(w.number);
        return true;
    case Unit::Percent:
        value = float(w.number / 100.0);
        return true;
    case Unit::Word:
        value = e->wordValue(wordIndexOf(*e, w.word));
        return true;
    case Unit::Decibels:
        // Turns dB into a linear amplitude: -6 dB gives 10^(-0.3) ≈ 0.501.
        value = float(std::pow(10.0, w.number / 20.0));
        return true;
    case Unit::Hertz: // taken only by a frequency, which returned above
        value = valueOfUnit(*e, w.number);
        return true;
    case Unit::Milliseconds:
    case Unit::Seconds:
    case Unit::Samples:
        break;
    }
    // The written length in samples at the rate, not yet rounded: "0.25s" at 48000 Hz is 12000.
    const double samples = w.unit == Unit::Samples   ? w.number
                           : w.unit == Unit::Seconds ? w.number * sampleRate
                                                     : w.number * sampleRate / 1000.0;
    // The value is the rounded count over one second of samples, capped at 1: "250ms" at 48000 Hz
    // is 12000 samples, giving 0.25, and a count above 48000 is refused.
    if (secondsTiming) {
        // Lengths are fractions of one second at the rate in use.
        if (std::floor(samples + 0.5) > std::floor(sampleRate + 0.5)) {
            error = "at most 1000 ms (timing seconds)";
            return false;
        }
        value = float(std::min(1.0, std::floor(samples + 0.5) / sampleRate));
        return true;
    }
    // Otherwise the value scales kLengthScale samples at any rate, and the error gives that limit
    // in ms at the current rate.
    if (std::floor(samples + 0.5) > kLengthScale) {
        error = "at most " + milliseconds(kLengthScale, sampleRate) + " at " +
                decimal(sampleRate, 2) + " Hz";
        return false;
    }
    // lengthValue picks the float that lengthInSamples reads back as the rounded count.
    value = lengthValue(samples);
    return true;
}

// others holds other parameters' values by name, and a missing one counts as 0. tempo passes
// through usableTempo, so 0 means kDefaultTempo.
std::string valueInUnits(const std::string& name, float value, double sampleRate,
                         const std::map<std::string, float>& others, double tempo) {
    const ParameterInfo* e = entryOf(name);
    if (!e) return decimal(value, 6);
    const auto other = [&](const char* key, float fallback) {
        const auto it = others.find(key);
        return it == others.end() ? fallback : it->second;
    };
    switch (e->unit) {
    case Kind::kLength: {
        // Timing word 1 scales lengths by one second at the rate. For example, 0.25 at 48000 Hz is
        // int(0.25 × 48000 + 0.5) = 12000 samples, shown as "250 ms (12000 samples)".
        const bool seconds =
            kParameterTable[kTiming].wordIndex(other(kParameterTable[kTiming].name, 0.0f)) == 1;
        const double samples =
            double(seconds ? lengthInSamples(value, float(sampleRate)) : lengthInSamples(value));
        // Only the delay length is flagged, and only when sync is past its first word, which has
        // no length.
        const bool synced =
            e == &kParameterTable[kDelayLen] &&
            kParameterTable[kSync].wordIndex(other(kParameterTable[kSync].name, 0.0f)) > 0;
        return milliseconds(samples, sampleRate) + " (" + decimal(samples, 0) + " samples)" +
               (synced ? "; sync sets the length instead" : "");
    }
    case Kind::kTime:
        return decimal(unitOf(*e, value), 1) + " ms";
    case Kind::kDecibels:
        return decimal(unitOf(*e, value), 1) + " dB";
    case Kind::kFrequency: {
        // The listening filter works below half the rate (see ListeningFilter::of).
        const double hz = unitOf(*e, value), limit = 0.45 * sampleRate;
        return hertz(hz) + (hz > limit ? " (limited to " + hertz(limit) + " at " +
                                             decimal(sampleRate, 2) + " Hz)"
                                       : "");
    }
    case Kind::kLevel:
        return decibels(value) + " dBFS";
    case Kind::kGain:
        return decibels(value) + " dB";
    case Kind::kPan:
        // The value is the share sent left, so 0.25 reads "25% left, 75% right".
        return decimal(100.0 * value, 1) + "% left, " + decimal(100.0 * (1.0 - value), 1) +
               "% right";
    case Kind::kResonance:
        return decimal(std::min(value, 0.98f), 4) + (value > 0.98f ? " (limited to 0.98)" : "");
    case Kind::kWords:
        // A sync note other than the first word shows its length at the tempo; every other word
        // parameter shows its word.
        if (e == &kParameterTable[kSync] && e->wordIndex(value) > 0)
            return syncedInUnits(e->wordIndex(value), usableTempo(tempo), sampleRate);
        return e->word(e->wordIndex(value));
    case Kind::kCutoff:
        break;
    }
    // A filter type of 0.5 or more is high-pass; cornerHz also fills peakDb.
    const bool highPass = other(kParameterTable[kFilterType].name, 0.0f) >= 0.5f;
    double peakDb = 0;
    const double hz =
        FilterResponse(value, other(kParameterTable[kFilterReso].name, 0.0f), highPass)
            .cornerHz(sampleRate, peakDb);
    std::string text;
    // A corner at or above half the rate leaves a low-pass doing nothing and a high-pass cutting
    // everything.
    if (hz >= sampleRate / 2)
        text = highPass ? "HP closed: cuts everything below " + hertz(sampleRate / 2)
                        : "LP open: cuts nothing below " + hertz(sampleRate / 2);
    else
        text = std::string(highPass ? "HP" : "LP") + " cuts at ≈ " + hertz(hz);
    // The resonant peak is shown only from +1 dB up.
    if (peakDb >= 1.0) text += ", peak +" + decimal(peakDb, 1) + " dB";
    return text;
}

std::string scaleInUnits(const std::string& name, double sampleRate) {
    const ParameterInfo* e = entryOf(name);
    if (!e) return "0 to 1";
    switch (e->unit) {
    case Kind::kLength:
        return "0 to " + milliseconds(kLengthScale, sampleRate) + " (0 to " +
               decimal(kLengthScale, 0) + " samples at any rate; timing seconds: 0 to 1000 ms)";
    case Kind::kLevel:
        return "-inf to 0 dBFS (linear)";
    case Kind::kGain:
        return "-inf to 0 dB (linear)";
    case Kind::kPan:
        return "all right to all left";
    case Kind::kResonance:
        return "0 to 0.98 (limited above)";
    case Kind::kWords:
        // Two words split the range at 0.5; more words share it in equal parts, from the below
        // word to the above word.
        if (e->wordCount() == 2)
            return std::string(e->below) + " below 0.5, " + e->above + " from 0.5";
        return std::string(e->below) + " to " + e->above + " in " + std::to_string(e->wordCount()) +
               " equal parts";
    case Kind::kTime:
        return decimal(e->low, 1) + " to " + decimal(e->high, 1) + " ms" +
               (e->logScale ? " (logarithmic)" : "");
    case Kind::kDecibels:
        return decimal(e->low, 1) + " to " + decimal(e->high, 1) + " dB";
    case Kind::kFrequency:
        return decimal(e->low, 1) + " to " + decimal(e->high, 1) + " Hz" +
               (e->logScale ? " (logarithmic)" : "");
    case Kind::kCutoff:
        break;
    }
    // The cutoff range runs between the low-pass corners of the values 0 and 1 without resonance;
    // peak is a required output and is thrown away.
    double peak = 0;
    const double lowest = FilterResponse(0.0f, 0.0f, false).cornerHz(sampleRate, peak);
    const double highest = FilterResponse(1.0f, 0.0f, false).cornerHz(sampleRate, peak);
    return "coefficient 0.01 to 0.99: LP cuts at ≈ " + hertz(lowest) + " to " +
           (highest >= sampleRate / 2 ? "nothing" : "≈ " + hertz(highest)) + " without resonance";
}

// Returns an empty string for an unknown name.
std::string meaningOf(const std::string& name) {
    const ParameterInfo* e = entryOf(name);
    return e ? e->meaning : "";
}

} // namespace quillfen
