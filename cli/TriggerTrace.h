// The effect's level trigger computed on the host side, from the input alone, by the rule the
// effect applies to each sample: the mono sample (L + R) / 2 qualifies when its absolute value
// is not below the threshold (direction "up", direction value 0.5 or more) or not above it
// (direction "down"); a qualifying sample adds one to the hold count, any other sets it to 0;
// the trigger holds while the count is at least the hold length, "tresh.length" × 44100 + 0.5
// samples truncated (44100 whatever the sample rate). Used to draw where the trigger held.
#pragma once

#include <cstddef>
#include <vector>

namespace quillfen::cli {

// The three normalised parameter values the trigger reads.
struct TriggerSettings {
    float threshold;
    float holdLength; // "tresh.length"
    float direction;
};

// For each frame of the input from a freshly opened effect (hold count 0): whether the trigger
// holds there. For a mono input pass the same array as left and right.
std::vector<bool> triggerHolds(const float* left, const float* right, size_t frames,
                               const TriggerSettings& settings);

} // namespace quillfen::cli
