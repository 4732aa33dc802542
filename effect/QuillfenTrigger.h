// The level trigger, one rule for everything that runs or shows it: the effect's sample loop,
// the command that lists and plots where the trigger held, and the tests.
//
// Each sample the level of what the trigger hears (the mono input x = (L + R) × 0.5, or the
// key's, through the listening filter where it is on) qualifies when it is not below the threshold
// (direction "up", direction value 0.5 or more) or not above it (direction "down"). A qualifying
// sample adds one to the hold count, any other sets it to 0; the trigger holds while the count is
// at least the hold length. The classic level is |x|. Header only, free of the effect's base
// classes.
#pragma once

#include "effect/QuillfenParameters.h"

#include <algorithm>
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

// What the trigger compares with the threshold: each sample's |x|, or the level of what it
// hears followed with attack and release, as a peak (of |x|) or RMS (of x²) level.
enum class Detector : int32_t { kSample, kPeak, kRms };

// The trigger rule for one block, one sample at a time: what it reads of "threshold",
// "tresh.length", "direction", "detector", "attack", "release" and "hysteresis". The sample
// loop and everything that lists or plots where the trigger held take this one step.
//
// The detector follows what the trigger hears (|x| as it is for detector sample); the hold
// count moves on against the threshold, or once open against the closing level, which lies
// back past the threshold by the hysteresis (the threshold itself without it).
struct TriggerRule {
    Detector detector = Detector::kSample;
    float threshold = 1.0f;              // 0 … 1 on the level's scale
    int32_t holdLength = 0;              // samples, 0 … the line's length
    bool up = false;                     // direction "up": qualifies at or above the threshold
    float attack = 1.0f, release = 1.0f; // share of the gap to |x| (or x²) closed per sample
    float closeThreshold = 1.0f;         // the level an open trigger closes at

    // The classic rule: every sample's |x| against the threshold, no hysteresis.
    static TriggerRule classic(float threshold, int32_t holdLength, bool up) {
        TriggerRule rule;
        rule.threshold = rule.closeThreshold = threshold;
        rule.holdLength = holdLength;
        rule.up = up;
        return rule;
    }

    // The levels compared, on the detector's scale (squared for RMS).
    float openAt() const { return scaled(threshold); }
    float closeAt() const { return scaled(closeThreshold); }
    bool hysteresis() const { return closeAt() != openAt(); }

    // One sample x: detected and hold move on; level is what was compared (on the detector's
    // scale); returns whether the trigger holds. openAt and closeAt are the rule's, passed in
    // so that a loop keeps them at hand. kGuarded keeps the detector finite; unguarded, a
    // detector that is not finite stays so, which the caller may test once after many steps.
    // Without kHysteresisOn the closing level is the opening one.
    template <Detector kKind, bool kUp, bool kGuarded = true, bool kHysteresisOn = true>
    [[gnu::always_inline]] bool step(float x, float openLevel, float closeLevel, float& detected,
                                     int32_t& hold, float& level) const {
        if (kKind == Detector::kSample) {
            level = std::fabs(x);
        } else {
            const float in = kKind == Detector::kPeak ? std::fabs(x) : x * x;
            detected = detected + (in > detected ? attack : release) * (in - detected);
            if (kGuarded && __builtin_expect(!std::isfinite(detected), 0)) detected = 0.0f;
            level = detected;
        }
        const float limit = kHysteresisOn && hold >= holdLength ? closeLevel : openLevel;
        const bool qualifies = kUp ? !(level < limit) : !(level > limit);
        hold = qualifies ? (hold == INT32_MAX ? hold : hold + 1) : 0;
        return hold >= holdLength;
    }
    // The same with the detector and direction chosen at run time.
    bool step(float x, float& detected, int32_t& hold, float& level) const {
        const float o = openAt(), c = closeAt();
        switch (detector) {
        case Detector::kPeak:
            return up ? step<Detector::kPeak, true>(x, o, c, detected, hold, level)
                      : step<Detector::kPeak, false>(x, o, c, detected, hold, level);
        case Detector::kRms:
            return up ? step<Detector::kRms, true>(x, o, c, detected, hold, level)
                      : step<Detector::kRms, false>(x, o, c, detected, hold, level);
        case Detector::kSample:
            break;
        }
        return up ? step<Detector::kSample, true>(x, o, c, detected, hold, level)
                  : step<Detector::kSample, false>(x, o, c, detected, hold, level);
    }

    bool holds(int32_t count) const { return count >= holdLength; }

    // A compared level as a level (0 … 1 on the threshold's scale).
    float levelOf(float compared) const {
        return detector == Detector::kRms ? std::sqrt(compared) : compared;
    }

private:
    float scaled(float level) const { return detector == Detector::kRms ? level * level : level; }
};

// The listening filter: a second-order filter (the Audio EQ Cookbook's high-pass, low-pass
// and band-pass) on what the trigger hears, never on the sound. High- and low-pass are
// Butterworth (Q 0.7071: flat up to the corner, no peak that a threshold would have to allow
// for); band-pass has Q 1 and 0 dB at its centre, about 1.4 octaves between its -3 dB points:
// narrow enough to part a snare's crack from a kick two octaves below, wide enough that a
// centre a third off loses under 1 dB. Transposed direct form II, in 32-bit float:
//   y = b0 x + z1,  z1 = b1 x − a1 y + z2,  z2 = b2 x − a2 y
struct ListeningFilter {
    enum class Kind : int32_t { kOff, kHighPass, kLowPass, kBandPass };
    Kind kind = Kind::kOff;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    // The filter of a kind at hz (limited to 0.45 × rate, below half the rate) at rate.
    static ListeningFilter of(Kind kind, double hz, double rate) {
        ListeningFilter f;
        f.kind = kind;
        if (kind == Kind::kOff || !(rate > 0.0)) return f;
        const double w = 2.0 * M_PI * std::clamp(hz, 1.0, 0.45 * rate) / rate;
        const double q = kind == Kind::kBandPass ? 1.0 : M_SQRT1_2;
        const double alpha = std::sin(w) / (2.0 * q), cosw = std::cos(w), a0 = 1.0 + alpha;
        double b[3];
        switch (kind) {
        case Kind::kHighPass:
            b[0] = b[2] = (1.0 + cosw) / 2.0, b[1] = -(1.0 + cosw);
            break;
        case Kind::kLowPass:
            b[0] = b[2] = (1.0 - cosw) / 2.0, b[1] = 1.0 - cosw;
            break;
        default:
            b[0] = alpha, b[1] = 0.0, b[2] = -alpha;
            break;
        }
        f.b0 = float(b[0] / a0), f.b1 = float(b[1] / a0), f.b2 = float(b[2] / a0);
        f.a1 = float(-2.0 * cosw / a0), f.a2 = float((1.0 - alpha) / a0);
        return f;
    }
    bool active() const { return kind != Kind::kOff; }

    // One sample x through the filter, whose state is z1 and z2. kGuarded keeps the state
    // finite; unguarded, a state that is not finite stays so, which the caller may test once
    // after many steps.
    template <bool kGuarded = true> float step(float x, float& z1, float& z2) const {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        if (kGuarded && __builtin_expect(!(std::isfinite(z1) && std::isfinite(z2)), 0))
            z1 = z2 = 0.0f;
        return y;
    }
    // Frames after which a full-scale step has rung down by 60 dB (its poles' radius).
    double ringFrames() const {
        return active() && a2 > 0.0f && a2 < 1.0f ? std::log(1e-3) / std::log(std::sqrt(a2)) : 0.0;
    }
};

// The listening filter's state between samples.
struct ListeningState {
    float z1 = 0.0f, z2 = 0.0f;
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
    float tempo = 0.0f;       // the host's tempo at the block (BPM, as the effect uses it);
                              // 0: the host gave none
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
    // wrapper), filled in place rather than returned (see bench/README.md).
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
