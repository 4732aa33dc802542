#include "editor/QuillfenValueText.h"
#include "effect/QuillfenParameters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quillfen::editor {
namespace {

constexpr const char* kMinus = "\u2212";

std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value));
    // A value that rounds to zero has no sign.
    const bool negative = value < 0 && std::strtod(text, nullptr) != 0.0;
    return (negative ? kMinus : "") + std::string(text);
}

// A linear gain or level in decibels; silence is minus infinity.
std::string decibels(float value, const char* unit) {
    if (!(value > 0.0f)) return std::string(kMinus) + "\u221e " + unit;
    return fixed(20.0 * std::log10(double(value)), 1) + " " + unit;
}

} // namespace

std::string valueText(int32_t index, float value) {
    switch (index) {
    case kWet:
    case kDelayFb:
    case kOutVol:
        return decibels(value, "dB");
    case kThreshold:
        return decibels(value, "dBFS");
    case kDelayLen:
    case kTreshLength:
        return fixed(1000.0 * double(value), 1) + " ms";
    case kDelayPan: {
        // The value is the echo's share sent left.
        const long left = std::lround(100.0 * double(value));
        if (left == 50) return "centre";
        return left > 50 ? std::to_string(left) + "% L" : std::to_string(100 - left) + "% R";
    }
    case kFilterCutoff:
        return fixed(double(value), 3);
    case kFilterReso:
        return fixed(double(std::fmin(value, 0.98f)), 2);
    case kFilterType:
    case kDirection: {
        const ParameterInfo& info = kParameterTable[size_t(index)];
        return value >= 0.5f ? info.above : info.below;
    }
    default:
        return {};
    }
}

} // namespace quillfen::editor
