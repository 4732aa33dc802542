// The parameter table: one row per parameter, read by everything that lists parameters.
#pragma once

#include <array>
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
    kTreshLength, // the trigger's hold time, 0 … 1 of 44100 samples ("tresh.length")
    kDirection,
    kNumParams
};

constexpr int32_t kNumPrograms = 16;

// How a value is shown: as the number itself ("%f"), or as one of two words split at 0.5.
enum class ParameterDisplay { kNumber, kTwoWords };

struct ParameterInfo {
    const char* name;
    const char* label;
    ParameterDisplay display;
    const char* below;  // word shown below 0.5 (kTwoWords)
    const char* above;  // word shown from 0.5 up (kTwoWords)
    float defaultValue; // the value a new program holds
};

inline constexpr std::array<ParameterInfo, kNumParams> kParameterTable = {{
    {"wet", "%", ParameterDisplay::kNumber, nullptr, nullptr, 0.5f},
    {"delay-pan", "%", ParameterDisplay::kNumber, nullptr, nullptr, 0.5f},
    {"delay-len", "%", ParameterDisplay::kNumber, nullptr, nullptr, 0.5f},
    {"delay-fb", "%", ParameterDisplay::kNumber, nullptr, nullptr, 0.4f},
    {"filter-cutoff", "%", ParameterDisplay::kNumber, nullptr, nullptr, 1.0f},
    {"filter-reso", "%", ParameterDisplay::kNumber, nullptr, nullptr, 0.0f},
    {"filter-type", "", ParameterDisplay::kTwoWords, "LP", "HP", 0.0f},
    {"outvol", "%", ParameterDisplay::kNumber, nullptr, nullptr, 1.0f},
    {"threshold", "%", ParameterDisplay::kNumber, nullptr, nullptr, 1.0f},
    {"tresh.length", "%", ParameterDisplay::kNumber, nullptr, nullptr, 1.0f},
    {"direction", "", ParameterDisplay::kTwoWords, "down", "up", 0.0f},
}};
