/*
 * Converts the effect's normalised 0-to-1 parameter values to text in units, and text in units
 * back to those values. A fixed table gives each known parameter name a kind: length, level, gain,
 * pan, cutoff, resonance or switch. split and check parse what a user writes into a number with a
 * unit, or a word, and validate it against that kind; parseValueText then converts it to the float
 * the effect stores. In the other direction, valueInUnits and scaleInUnits format a stored value
 * or a parameter's range: lengths in samples and ms, levels and gains in dB, and filter-cutoff as
 * a corner frequency found by evaluating the filter's response. Names not in the table fall back
 * to plain 0-to-1 numbers.
 */
#include "cli/ParameterUnits.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillfen::cli {
namespace {

// The kind decides which written units a parameter accepts, how its value is formatted, and which
// range text it gets.
enum class Kind { Length, Level, Gain, Pan, Cutoff, Resonance, Switch };

struct Entry {
    const char* name;
    Kind kind;
    const char* meaning;
    // Switches: the word below 0.5 and the word from 0.5 up.
    const char* below = nullptr;
    const char* above = nullptr;
};

// The effect's parameters by name, as it names them.
const Entry kEntries[] = {
    {"wet", Kind::Gain, "echo gain while the trigger holds; the dry signal drops by as much"},
    {"delay-pan", Kind::Pan, "share of the echo sent left, the rest right"},
    {"delay-len", Kind::Length, "delay length"},
    {"delay-fb", Kind::Gain, "feedback gain of the delay line, per repeat"},
    {"filter-cutoff", Kind::Cutoff, "filter coefficient: where the echo's filter cuts"},
    {"filter-reso", Kind::Resonance, "filter resonance"},
    {"filter-type", Kind::Switch, "low-pass or high-pass echo filter", "LP", "HP"},
    {"outvol", Kind::Gain, "output gain"},
    {"threshold", Kind::Level, "trigger level on the mono input's absolute value"},
    {"tresh.length", Kind::Length, "how long the input must stay past the threshold"},
    {"direction", Kind::Switch, "the trigger counts samples below (down) or above (up)", "down",
     "up"},
};

// Linear search by exact, case-sensitive name. It gives null for a name not in the table, and
// callers treat that as a plain 0-to-1 parameter.
const Entry* entryOf(const std::string& name) {
    for (const Entry& e : kEntries)
        if (name == e.name) return &e;
    return nullptr;
}

// Up to decimals digits after the point, trailing zeros dropped: 250, 229.71, -6.02.
std::string decimal(double value, int decimals) {
    char text[64];
    // "%.*f" rounds to decimals places first, and trailing zeros are trimmed afterwards: 229.7149
    // with 2 gives "229.71", and 250.0 with 2 gives "250.00", then "250".
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    // Trimming runs only when there is a point, so "250" printed with decimals 0 keeps its zero.
    if (s.find('.') != std::string::npos) {
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
    }
    // A small negative that rounds to zero (-0.001 with 2 decimals gives "-0.00", trimmed to "-0")
    // is printed as "0".
    return s == "-0" ? "0" : s;
}

std::string hertz(double hz) {
    // From 1000 Hz up the text switches to kHz with two decimals: 12345 gives "12.35 kHz" and 440
    // gives "440 Hz".
    return hz >= 1000 ? decimal(hz / 1000, 2) + " kHz" : decimal(hz, 0) + " Hz";
}

// Compares whole words, ignoring case, so "MS" matches "ms". The casts to unsigned char keep
// tolower defined for bytes above 127.
bool sameWord(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

enum class Unit { None, Milliseconds, Seconds, Samples, Decibels, Word };

// A value as written: a number and its unit, or a word.
struct Written {
    Unit unit = Unit::None;
    double number = 0;
    std::string word;
};

// False when text is neither a number with a known unit nor a word.
bool split(const std::string& text, Written& out) {
    // Leading whitespace is refused here because strtod would otherwise skip over it.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    // Text starting with a letter is a word, except text starting with "inf", which goes to strtod
    // as infinity and then fails a range check. A word starting with "nan" is refused.
    if (std::isalpha(static_cast<unsigned char>(text[0])) && !sameWord(text.substr(0, 3), "inf")) {
        out.unit = Unit::Word;
        out.word = text;
        return !sameWord(text.substr(0, 3), "nan");
    }
    char* end = nullptr;
    out.number = std::strtod(text.c_str(), &end);
    // If strtod consumed nothing, there is no number. A NaN spelt with a sign, such as "-nan",
    // gets past the letter test and is refused here.
    if (end == text.c_str() || std::isnan(out.number)) return false;
    // Whatever follows the number must match one suffix in full, ignoring case: "0.5" is None,
    // "250ms" is Milliseconds, and "250 ms" fails because of the space. "dB" and "dBFS" both mean
    // decibels, for levels and gains alike.
    static const struct {
        const char* suffix;
        Unit unit;
    } kSuffixes[] = {{"", Unit::None},       {"ms", Unit::Milliseconds}, {"s", Unit::Seconds},
                     {"smp", Unit::Samples}, {"dB", Unit::Decibels},     {"dBFS", Unit::Decibels}};
    for (const auto& s : kSuffixes)
        if (sameWord(end, s.suffix)) {
            out.unit = s.unit;
            return true;
        }
    return false;
}

// Names the written unit for the "takes X, not Y" error. check only reaches this with a length or
// dB unit, because a refused word fails earlier and a bare number is always accepted.
const char* unitName(Unit unit) {
    switch (unit) {
    case Unit::Milliseconds:
    case Unit::Seconds:
    case Unit::Samples:
        return "a length";
    case Unit::Decibels:
        return "a level in dB";
    case Unit::Word:
    case Unit::None:
        break;
    }
    return "a number";
}

bool takes(const Entry* e, Unit unit) {
    // A bare number is accepted by every parameter, known or not. Unknown names accept nothing
    // else, and pan, cutoff and resonance also accept only bare numbers.
    if (unit == Unit::None) return true;
    if (!e) return false;
    switch (e->kind) {
    case Kind::Length:
        return unit == Unit::Milliseconds || unit == Unit::Seconds || unit == Unit::Samples;
    case Kind::Level:
    case Kind::Gain:
        return unit == Unit::Decibels;
    case Kind::Switch:
        return unit == Unit::Word;
    case Kind::Pan:
    case Kind::Cutoff:
    case Kind::Resonance:
        break;
    }
    return false;
}

// The form and every limit that does not depend on the rate.
bool check(const std::string& name, const std::string& text, Written& w, std::string& error) {
    const Entry* e = entryOf(name);
    const std::string notANumber = "'" + text + "' is not a number" +
                                   (e ? ", and " + name + " takes " + unitsTaken(name) : "");
    // A word the parameter does not accept is reported as not a number, along with the accepted
    // forms, rather than as a wrong unit.
    if (!split(text, w) || (w.unit == Unit::Word && !takes(e, w.unit))) {
        error = notANumber;
        return false;
    }
    if (!takes(e, w.unit)) {
        error = name + " takes " + unitsTaken(name) + ", not " + unitName(w.unit);
        return false;
    }
    switch (w.unit) {
    case Unit::None:
        // For a gain, "1.5" gives "1.5 is outside 0 to 1 (values are normalised; or write dB
        // (-6dB) or 0 to 1)". For pan, cutoff, resonance and unknown names the text ends at ")".
        if (!(w.number >= 0.0 && w.number <= 1.0)) {
            error = text + " is outside 0 to 1 (values are normalised";
            error +=
                e && e->kind != Kind::Pan && e->kind != Kind::Cutoff && e->kind != Kind::Resonance
                    ? "; or write " + unitsTaken(name) + ")"
                    : ")";
            return false;
        }
        return true;
    case Unit::Word:
        // e is not null here, because takes refuses every word when e is null. The word must equal
        // the switch's below or above word, ignoring case, so "lp" and "Up" pass.
        if (!sameWord(w.word, e->below) && !sameWord(w.word, e->above)) {
            error = notANumber;
            return false;
        }
        return true;
    case Unit::Decibels:
        // 0 dB is a linear 1, the top of the normalised range, so any positive dB value would go
        // past it.
        if (!(w.number <= 0.0)) {
            error = e->kind == Kind::Level ? "at most 0 dBFS (a level of 1)"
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

// The float the effect reads as samples (value × 44100 + 0.5, truncated, in floats).
float lengthValue(double samples) {
    // Rounds to whole samples, then moves the float one ulp at a time until the effect's own
    // reading, trunc(v × scale + 0.5) in float arithmetic, gives exactly that count. The first
    // loop lowers a value that reads too high, and the second raises one that reads too low,
    // stopping at 0 and 1.
    const double whole = std::floor(samples + 0.5);
    float value = float(whole / kLengthScale);
    const auto read = [](float v) { return std::trunc(v * float(kLengthScale) + 0.5f); };
    while (value > 0.0f && read(value) > float(whole))
        value = std::nextafter(value, 0.0f);
    while (value < 1.0f && read(value) < float(whole))
        value = std::nextafter(value, 1.0f);
    return value;
}

double samplesOf(float value) {
    // Uses the same float arithmetic as the effect's own reading, so a stored value shows the
    // sample count the effect actually uses.
    return double(std::trunc(value * float(kLengthScale) + 0.5f));
}

std::string milliseconds(double samples, double rate) {
    // 11025 samples at 44100 Hz gives "250 ms".
    return decimal(samples * 1000.0 / rate, 2) + " ms";
}

std::string decibels(float value) {
    // 20·log10 of the linear value: 0.5 gives -6.02 and 1 gives 0. Zero and below print as -inf
    // instead of calling log10 on them.
    return value > 0.0f ? decimal(20.0 * std::log10(double(value)), 2) : std::string("-inf");
}

} // namespace

// Gives the forms a parameter accepts, for errors and help. Unknown names, pan, cutoff and
// resonance accept only 0 to 1.
std::string unitsTaken(const std::string& name) {
    const Entry* e = entryOf(name);
    if (!e) return "0 to 1";
    switch (e->kind) {
    case Kind::Length:
        return "250ms, 0.25s, 11025smp or 0 to 1";
    case Kind::Level:
        return "dBFS (-20dB) or 0 to 1";
    case Kind::Gain:
        return "dB (-6dB) or 0 to 1";
    case Kind::Switch:
        return std::string(e->below) + ", " + e->above + " or 0 to 1";
    case Kind::Pan:
    case Kind::Cutoff:
    case Kind::Resonance:
        break;
    }
    return "0 to 1";
}

// Checks the text only, without a rate, so lengths written in ms or s are not checked against the
// maximum here.
bool checkValueText(const std::string& name, const std::string& text, std::string& error) {
    Written w;
    return check(name, text, w, error);
}

bool parseValueText(const std::string& name, const std::string& text, double sampleRate,
                    float& value, std::string& error) {
    Written w;
    if (!check(name, text, w, error)) return false;
    switch (w.unit) {
    case Unit::None:
        value = float(w.number);
        return true;
    case Unit::Word:
        // A switch word becomes exactly 0 or 1: the above word gives 1 and the below word gives 0.
        value = sameWord(w.word, entryOf(name)->above) ? 1.0f : 0.0f;
        return true;
    case Unit::Decibels:
        // Converts dB to linear: -6 dB gives 10^(-0.3), about 0.501.
        value = float(std::pow(10.0, w.number / 20.0));
        return true;
    case Unit::Milliseconds:
    case Unit::Seconds:
    case Unit::Samples:
        break;
    }
    // 250ms at 44100 Hz is 11025 samples, and so is 0.25s.
    const double samples = w.unit == Unit::Samples   ? w.number
                           : w.unit == Unit::Seconds ? w.number * sampleRate
                                                     : w.number * sampleRate / 1000.0;
    // The limit is fixed in samples, so the same limit in ms gets shorter as the rate rises.
    if (std::floor(samples + 0.5) > kLengthScale) {
        error = "at most " + milliseconds(kLengthScale, sampleRate) + " at " +
                decimal(sampleRate, 2) + " Hz";
        return false;
    }
    value = lengthValue(samples);
    return true;
}

// Gives the -3 dB corner in Hz of the effect's filter for the given coefficient and resonance,
// found by sampling its magnitude response. peakDb gets the sweep's largest gain in dB when that
// gain is above 1, and 0 otherwise.
double filterCornerHz(float cutoff, float resonance, bool highPass, double sampleRate,
                      double& peakDb) {
    // The effect's limits, and its filter: stage1 += c((x - s1) + f(s1 - s2)),
    // stage2 += c(s1 - s2), f = r + r / (1 - c). In z, with a = 1 - c and b = a + c f:
    // LP = c² / (1 - (a + b - c² f) z⁻¹ + a b z⁻²), HP = 1 - LP.
    const double c = std::clamp(double(cutoff), 0.01, 0.99);
    const double r = std::clamp(double(resonance), 0.0, 0.98);
    const double a = 1.0 - c, f = r + r / a, b = a + c * f;
    const double p1 = a + b - c * c * f, p2 = a * b;
    const auto gain = [&](double hz) {
        // z⁻¹ on the unit circle at hz, that is e^(-j2π·hz/rate).
        const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / sampleRate);
        const std::complex<double> lp = c * c / (1.0 - p1 * z1 + p2 * z1 * z1);
        return std::abs(highPass ? 1.0 - lp : lp);
    };
    const double nyquist = sampleRate / 2;
    // 1/√2 is the half-power magnitude, -3 dB.
    const double half = std::sqrt(0.5);
    // Where the gain passes the half-power line going up in frequency: below it for a
    // low-pass, above it for a high-pass.
    const auto past = [&](double hz) { return highPass ? gain(hz) >= half : gain(hz) < half; };
    constexpr int kSteps = 2000;
    // corner starts at Nyquist and stays there if the response never crosses the line. Callers
    // read that as a low-pass that cuts nothing or a high-pass that cuts everything.
    double peak = 0, corner = nyquist, low = 1.0;
    bool found = false;
    for (int i = 0; i <= kSteps; ++i) {
        // 2001 frequencies spaced logarithmically from 1 Hz (i = 0) up to Nyquist (i = kSteps).
        const double hz = std::pow(nyquist, double(i) / kSteps);
        peak = std::max(peak, gain(hz));
        // At the first sample past the line, 40 geometric bisections between the previous sample
        // and this one narrow the crossing, and hi always stays past it. If 1 Hz is already past
        // the line, lo and hi are both 1, so the corner is 1 Hz.
        if (!found && past(hz)) {
            double lo = low, hi = hz;
            for (int k = 0; k < 40; ++k) {
                const double mid = std::sqrt(lo * hi);
                (past(mid) ? hi : lo) = mid;
            }
            corner = hi;
            found = true;
        }
        low = hz;
    }
    // The peak is tracked over the whole sweep, not only up to the corner. Resonance shows up as a
    // gain above 1.
    peakDb = peak > 1.0 ? 20.0 * std::log10(peak) : 0.0;
    return corner;
}

std::string valueInUnits(const std::string& name, float value, double sampleRate,
                         const std::map<std::string, float>& others) {
    const Entry* e = entryOf(name);
    // Unknown parameters show the raw value with up to six decimals.
    if (!e) return decimal(value, 6);
    // Reads a sibling parameter, or the fallback if the map lacks it: filter-type 0 (low-pass) and
    // filter-reso 0.
    const auto other = [&](const char* key, float fallback) {
        const auto it = others.find(key);
        return it == others.end() ? fallback : it->second;
    };
    switch (e->kind) {
    case Kind::Length: {
        const double samples = samplesOf(value);
        return milliseconds(samples, sampleRate) + " (" + decimal(samples, 0) + " samples)";
    }
    case Kind::Level:
        return decibels(value) + " dBFS";
    case Kind::Gain:
        return decibels(value) + " dB";
    case Kind::Pan:
        return decimal(100.0 * value, 1) + "% left, " + decimal(100.0 * (1.0 - value), 1) +
               "% right";
    case Kind::Resonance:
        // The filter clamps resonance at 0.98, so the shown value is clamped the same way and
        // marked when that happens.
        return decimal(std::min(value, 0.98f), 4) + (value > 0.98f ? " (limited to 0.98)" : "");
    case Kind::Switch:
        // Switches split at 0.5, the same threshold scaleInUnits states.
        return value >= 0.5f ? e->above : e->below;
    case Kind::Cutoff:
        break;
    }
    const bool highPass = other("filter-type", 0.0f) >= 0.5f;
    double peakDb = 0;
    const double hz =
        filterCornerHz(value, other("filter-reso", 0.0f), highPass, sampleRate, peakDb);
    std::string text;
    // A corner at Nyquist means the sweep found no crossing.
    if (hz >= sampleRate / 2)
        text = highPass ? "HP closed: cuts everything below " + hertz(sampleRate / 2)
                        : "LP open: cuts nothing below " + hertz(sampleRate / 2);
    else
        text = std::string(highPass ? "HP" : "LP") + " cuts at ≈ " + hertz(hz);
    // A peak is mentioned only from 1 dB up.
    if (peakDb >= 1.0) text += ", peak +" + decimal(peakDb, 1) + " dB";
    return text;
}

std::string scaleInUnits(const std::string& name, double sampleRate) {
    const Entry* e = entryOf(name);
    if (!e) return "0 to 1";
    switch (e->kind) {
    case Kind::Length:
        return "0 to " + milliseconds(kLengthScale, sampleRate) + " (0 to " +
               decimal(kLengthScale, 0) + " samples at any rate)";
    case Kind::Level:
        return "-inf to 0 dBFS (linear)";
    case Kind::Gain:
        return "-inf to 0 dB (linear)";
    case Kind::Pan:
        return "all right to all left";
    case Kind::Resonance:
        return "0 to 0.98 (limited above)";
    case Kind::Switch:
        return std::string(e->below) + " below 0.5, " + e->above + " from 0.5";
    case Kind::Cutoff:
        break;
    }
    double peak = 0;
    // The ends of the range use cutoff 0 and 1, which filterCornerHz clamps to 0.01 and 0.99, as a
    // low-pass with no resonance.
    const double lowest = filterCornerHz(0.0f, 0.0f, false, sampleRate, peak);
    const double highest = filterCornerHz(1.0f, 0.0f, false, sampleRate, peak);
    return "coefficient 0.01 to 0.99: LP cuts at ≈ " + hertz(lowest) + " to " +
           (highest >= sampleRate / 2 ? "nothing" : "≈ " + hertz(highest)) + " without resonance";
}

std::string meaningOf(const std::string& name) {
    const Entry* e = entryOf(name);
    // Gives an empty string for unknown names; info prints the meaning line only when it is not
    // empty.
    return e ? e->meaning : "";
}

} // namespace quillfen::cli
