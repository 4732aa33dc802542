// The level trigger, one rule for everything that runs or shows it: the effect's sample loop,
// the command that lists and plots where the trigger held, and the tests.
//
// Each sample the mono input x = (L + R) × 0.5 qualifies when |x| is not below the threshold
// (direction "up", direction value 0.5 or more) or not above it (direction "down"). A
// qualifying sample adds one to the hold count, any other sets it to 0; the trigger holds
// while the count is at least the hold length. Lengths are fractions of 44100 samples
// whatever the sample rate. Header only, free of the effect's base classes.
#pragma once

#include <cmath>
#include <cstdint>

namespace quillfen {

// A length parameter's value (0 … 1) in samples: value × 44100 + 0.5 in 32-bit float,
// truncated toward zero (0 … 44100).
inline int32_t lengthInSamples(float value) {
    return int32_t(value * 44100.0f + 0.5f);
}

// The trigger rule for one block: what it reads of "threshold", "tresh.length" and
// "direction".
struct TriggerRule {
    float threshold;    // 0 … 1 on the mono input's absolute value
    int32_t holdLength; // samples, 0 … 44100
    bool up;            // direction "up": qualifies at or above the threshold

    static TriggerRule fromValues(float threshold, float holdValue, float direction) {
        return {threshold, lengthInSamples(holdValue), direction >= 0.5f};
    }

    bool qualifies(float mono) const {
        const float level = std::fabs(mono);
        return up ? !(level < threshold) : !(level > threshold);
    }

    // The hold count after one more sample; it stops at INT32_MAX (13.5 hours at 44.1 kHz).
    int32_t step(int32_t count, float mono) const {
        return qualifies(mono) ? (count == INT32_MAX ? count : count + 1) : 0;
    }

    bool holds(int32_t count) const { return count >= holdLength; }
};

// What the trigger did in the latest processed block, published by the effect at the end of
// every block for meters (the editor's lamp, the LV2 meter ports). Not a parameter: it is
// neither saved nor automated.
struct TriggerActivity {
    bool heldInBlock = false; // the trigger held at one frame of the block or more
    bool holdsAtEnd = false;  // it holds at the block's last frame
    float peak = 0.0f;        // the block's peak |mono input|, the threshold's 0 … 1 scale
    float wetGain = 0.0f;     // the smoothed wet gain after the block's last frame
};

} // namespace quillfen
