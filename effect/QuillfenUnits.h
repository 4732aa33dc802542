// Parameter values in units a user reads: lengths in ms, s or samples, levels and gains in dB,
// frequencies in Hz or kHz, switches by their words, and where the filter cuts. A parameter the
// effect labels "%" also takes per cent of its 0 … 1 value (50% is 0.5), lengths apart: they
// take ms, s and samples, and a per cent of 44100 samples would read as a share of a second. The
// effect itself keeps every value 0 … 1 with its own displays; this is how people read and write
// them: the command line, and every plug-in format that shows values as text.
//
// Lengths are fractions of kLengthScale samples at any sample rate (0.25 is 250 ms at 44.1 kHz
// and 229.7 ms at 48 kHz), so they convert at the rate of the file being rendered.
//
// Pure functions, any thread.
#pragma once

#include "effect/QuillfenParameters.h"
#include "effect/QuillfenTempo.h"

#include <map>
#include <string>

namespace quillfen {

// The rate at which values are shown and read when no file gives one.
constexpr double kDefaultRate = 44100.0;

// A value as written, its form and the limits that do not depend on the rate checked: a number
// in a unit, or a word. A caller keeps it so until the rate is known.
struct ValueText {
    enum class Unit { None, Milliseconds, Seconds, Samples, Decibels, Hertz, Percent, Word };
    Unit unit = Unit::None;
    double number = 0;
    std::string word;
};
// Reads and checks text once (as checkValueText); resolveValueText then gives its 0 … 1 value
// at a rate (as parseValueText), reading it no more.
bool readValueText(const std::string& name, const std::string& text, ValueText& value,
                   std::string& error);
bool resolveValueText(const std::string& name, const ValueText& value, double sampleRate,
                      float& normalised, std::string& error, bool secondsTiming = false);

// Checks text as a value of the parameter called name, apart from limits that depend on the
// rate: the form, a unit the parameter takes, and fixed limits (a threshold above 0 dBFS).
// False with a message that follows "NAME=TEXT: " (e.g. "ms is a length; threshold is a level").
bool checkValueText(const std::string& name, const std::string& text, std::string& error);
// The 0 … 1 value text stands for at sampleRate, with every limit checked; false with a
// message as above ("at most 918.75 ms at 48000 Hz"). A parameter with no entry here takes
// plain numbers only.
// With secondsTiming a length is a fraction of one second at the rate (timing "seconds").
bool parseValueText(const std::string& name, const std::string& text, double sampleRate,
                    float& value, std::string& error, bool secondsTiming = false);

// The value in units at sampleRate: "250 ms (11025 samples)", "-6.0 dBFS", "up".
// filter-cutoff reads filter-reso and filter-type from others (the other parameters' values by
// name) to say where the filter cuts. sync says which length sounds at tempo (BPM): "1/8d at
// 120 BPM = 375 ms (16538 samples)"; delay-len says when sync sets the length instead.
std::string valueInUnits(const std::string& name, float value, double sampleRate,
                         const std::map<std::string, float>& others = {},
                         double tempo = kDefaultTempo);
// What 0 … 1 maps to at sampleRate: "0 to 1000 ms (0 to 44100 samples)".
std::string scaleInUnits(const std::string& name, double sampleRate);
// What the parameter does, in a few words; empty for a name with no entry.
std::string meaningOf(const std::string& name);
// The units a value of the parameter may be written in: "250ms, 0.25s, 11025smp or 0 to 1".
std::string unitsTaken(const std::string& name);

} // namespace quillfen
