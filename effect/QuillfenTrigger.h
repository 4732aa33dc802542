// The level trigger, one rule for everything that runs or shows it: the effect's sample loop,
// the command that lists and plots where the trigger held, and the tests.
//
// Each sample the mono input x = (L + R) × 0.5 qualifies when |x| is not below the threshold
// (direction "up", direction value 0.5 or more) or not above it (direction "down"). A
// qualifying sample adds one to the hold count, any other sets it to 0; the trigger holds
// while the count is at least the hold length. Lengths are fractions of kLengthScale samples
// whatever the sample rate. Header only, free of the effect's base classes.
#pragma once

#include "effect/QuillfenParameters.h"

#include <cmath>
#include <cstdint>

namespace quillfen {

// A length parameter's value (0 … 1) in samples: value × kLengthScale + 0.5 in 32-bit float,
// truncated toward zero (0 … kLengthScale).
inline int32_t lengthInSamples(float value) {
    return int32_t(value * float(kLengthScale) + 0.5f);
}

// A length's value (0 … 1) in samples of a scale other than kLengthScale (one second at the
// rate in use), the same way.
inline int32_t lengthInSamples(float value, float scale) {
    return int32_t(value * scale + 0.5f);
}

// The value whose length is samples rounded to the nearest whole sample (0 … kLengthScale):
// the value closest to samples / kLengthScale that lengthInSamples reads back as that length.
inline float lengthValue(double samples) {
    const double whole = std::fmin(std::fmax(std::floor(samples + 0.5), 0.0), kLengthScale);
    float value = float(whole / kLengthScale);
    while (value > 0.0f && lengthInSamples(value) > int32_t(whole))
        value = std::nextafter(value, 0.0f);
    while (value < 1.0f && lengthInSamples(value) < int32_t(whole))
        value = std::nextafter(value, 1.0f);
    return value;
}

// The trigger rule for one block: what it reads of "threshold", "tresh.length" and
// "direction".
struct TriggerRule {
    float threshold;    // 0 … 1 on the mono input's absolute value
    int32_t holdLength; // samples, 0 … kLengthScale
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
    float peak = 0.0f;        // the block's highest level compared with the threshold, on its
                              // 0 … 1 scale: |mono input|, or the detected peak or RMS level
    float wetGain = 0.0f;     // the smoothed wet gain after the block's last frame
};

// What an effect that publishes its trigger's activity offers its readers: the editor's meters
// and the LV2 wrapper's meter ports reach it through this, whatever else the effect is.
class TriggerActivitySource {
public:
    // What the trigger did in the latest block (all zero before the first). Any thread; a
    // reader may see fields of two neighbouring blocks together.
    TriggerActivity triggerActivity() const {
        TriggerActivity activity;
        readTriggerActivity(activity);
        return activity;
    }
    // The same, written field by field into activity: what a reader once a block calls (the LV2
    // wrapper). Returned by value across the virtual call, the record comes back in two
    // registers that GCC puts together and takes apart through the stack in pieces the store
    // buffer cannot forward, a stall of a dozen cycles each way.
    virtual void readTriggerActivity(TriggerActivity& activity) const = 0;
    // For one polling reader, such as the editor's timer, which reads less often than a host
    // renders blocks: whether the trigger held at any frame of the blocks since the last take,
    // and their highest peak; the hold at the end and the wet gain are the latest block's. The
    // take starts a new gathering. With no block since the last take, the trigger counts as
    // not holding and the level is the latest block's. Editor's thread.
    virtual TriggerActivity takeTriggerActivity() = 0;

protected:
    ~TriggerActivitySource() = default;
};

} // namespace quillfen
