// Delay lengths in note values at a tempo: what the sync parameter's words stand for. One rule
// for the effect's sample loop and for everything that shows which length sounds (the command's
// info and preset listings). Header only; syncedLength allocates nothing and suits the render
// thread.
#pragma once

#include "effect/QuillfenParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>

namespace quillfen {

// The tempo when the host gives none, in BPM.
constexpr double kDefaultTempo = 120.0;
// Tempos a host gives are limited to this range; one that is not a number, or not above 0,
// counts as no tempo at all.
constexpr double kLowestTempo = 1.0, kHighestTempo = 1000.0;

// A note value's length in beats (quarter notes), as a fraction, in the order of kSyncWords;
// "off" has none.
struct NoteBeats {
    int32_t numerator, denominator;
};
inline constexpr NoteBeats kNoteBeats[] = {
    {0, 1}, {1, 16}, {1, 8}, {1, 6}, {1, 4}, {3, 8}, {1, 3}, {1, 2},
    {3, 4}, {2, 3},  {1, 1}, {3, 2}, {4, 3}, {2, 1}, {3, 1}, {4, 1},
};
static_assert(std::size(kNoteBeats) == std::size(kSyncWords), "one length per sync word");

// A tempo as the effect uses it: within kLowestTempo … kHighestTempo, or kDefaultTempo for
// none.
inline double usableTempo(double bpm) {
    return bpm > 0.0 && bpm <= 1e9 ? std::clamp(bpm, kLowestTempo, kHighestTempo) : kDefaultTempo;
}

// The samples the delay line holds at rate: kLengthScale, or one second at a higher rate.
inline int32_t lineLength(double rate) {
    return std::max(kLengthScale, int32_t(std::ceil(rate)));
}

struct SyncedLength {
    int32_t samples;  // the length that sounds, 0 … the line's length
    int32_t halvings; // how often the note was halved to fit the line
    double exact;     // the note's own length in samples, before rounding and halving
};

// The length of note (an index of kSyncWords above 0) at tempo (BPM, usable) and rate: beats ×
// 60 × rate / tempo samples, rounded to the nearest whole sample (halves up). A note longer
// than the line (line samples) is halved, and rounded again, until it fits.
inline SyncedLength syncedLength(int32_t note, double tempo, double rate, int32_t line) {
    const NoteBeats beats = kNoteBeats[note];
    const double exact =
        double(beats.numerator) * 60.0 * rate / (double(beats.denominator) * tempo);
    SyncedLength length{0, 0, exact};
    double samples = std::floor(exact + 0.5);
    while (samples > double(line))
        samples = std::floor(std::ldexp(exact, -++length.halvings) + 0.5);
    length.samples = int32_t(samples);
    return length;
}

// The note halved n times, by name: 1/4d halved twice is 1/16d.
inline std::string halvedNoteName(int32_t note, int32_t halvings) {
    const std::string word = kSyncWords[note];
    const size_t digits = word.find_first_not_of("0123456789", 2);
    const long denominator = std::stol(word.substr(2, digits - 2)) << halvings;
    return "1/" + std::to_string(denominator) +
           (digits == std::string::npos ? "" : word.substr(digits));
}

} // namespace quillfen
