#include "cli/TriggerTrace.h"

#include <cmath>
#include <cstdint>

namespace quillfen::cli {

std::vector<bool> triggerHolds(const float* left, const float* right, size_t frames,
                               const TriggerSettings& settings) {
    // 32-bit float arithmetic, truncated toward zero, as the effect computes it.
    const int32_t holdLength = int32_t(settings.holdLength * 44100.0f + 0.5f);
    const bool up = settings.direction >= 0.5f;
    std::vector<bool> holds(frames);
    int32_t count = 0;
    for (size_t i = 0; i < frames; ++i) {
        const float level = std::fabs((left[i] + right[i]) * 0.5f);
        const bool qualifies = up ? !(level < settings.threshold) : !(level > settings.threshold);
        count = qualifies ? (count < INT32_MAX ? count + 1 : count) : 0;
        holds[i] = count >= holdLength;
    }
    return holds;
}

} // namespace quillfen::cli
