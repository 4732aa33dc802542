// Where the effect's level trigger held, computed from the input alone with the effect's own
// trigger rule (effect/QuillfenTrigger.h). Used to draw and list where the trigger held.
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
