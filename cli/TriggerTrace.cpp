#include "cli/TriggerTrace.h"
#include "effect/QuillfenTrigger.h"

#include <cstdint>

namespace quillfen::cli {

std::vector<bool> triggerHolds(const float* left, const float* right, size_t frames,
                               const TriggerSettings& settings) {
    const auto rule =
        TriggerRule::fromValues(settings.threshold, settings.holdLength, settings.direction);
    std::vector<bool> holds(frames);
    int32_t count = 0;
    for (size_t i = 0; i < frames; ++i) {
        count = rule.step(count, (left[i] + right[i]) * 0.5f);
        holds[i] = rule.holds(count);
    }
    return holds;
}

} // namespace quillfen::cli
