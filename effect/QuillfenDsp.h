// The effect's signal path, knowing nothing of the plug-in around it: the values that steer a
// block, the state carried from frame to frame, the sample loop over a block, and the tail
// estimate. The Quillfen effect reads its parameters into BlockValues, keeps a LoopState
// between blocks and publishes what the loop gathered.
//
// Each frame (the classic loop): the mono input x = (L + R) × 0.5 steps the trigger rule and is
// written, with the fed-back delayed sample, into the line; the delayed sample runs through the
// filter; the wet gain moves a tenth of the way to its target (wet while the trigger holds, else
// 0); the echo is panned and mixed with the dry input, which drops by the wet amount at once while
// the trigger holds; the sum is scaled by the output volume and clipped to ±1, and a sum that is
// not finite gives 0. Nothing that is not finite stays in the line or the filter.
#pragma once

#include "effect/QuillfenFilter.h"
#include "effect/QuillfenTrigger.h"

#include <cmath>
#include <cstdint>

namespace quillfen::dsp {

// What the trigger compares with the threshold: each sample's |x|, or the level of the mono
// input followed with attack and release, as a peak (of |x|) or RMS (of x²) level.
enum class Detector : int32_t { kSample, kPeak, kRms };

// How the trigger listens and the gains move, beyond the classic rule. At their defaults
// (sample, no hysteresis, no fade, ducking) the classic loop runs, sample for sample as always.
struct ListenValues {
    Detector detector = Detector::kSample;
    float attack = 1.0f, release = 1.0f; // share of the gap to |x| (or x²) closed per sample
    bool hysteresis = false;             // an open trigger closes at closeThreshold
    float closeThreshold = 0.0f;         // the level an open trigger closes at (linear)
    float fadeStep = 0.0f; // gain change per sample toward its target; 0: the classic moves
    bool duck = true;      // the dry drops by the wet amount while the trigger holds
    bool key = false;      // the trigger listens to the key's mono mix instead of the input's

    bool classic() const {
        return detector == Detector::kSample && !hysteresis && fadeStep == 0.0f && duck && !key;
    }
};

// The share of the gap a one-pole follower closes per sample to cover 1 - 1/e of a step in
// milliseconds at rate.
inline float followerStep(double milliseconds, double rate) {
    return float(1.0 - std::exp(-1.0 / (milliseconds / 1000.0 * rate)));
}

// A difference in dB as a gain (the hysteresis between the opening and the closing level).
inline float decibelGain(double decibels) {
    return float(std::pow(10.0, decibels / 20.0));
}

// The level an open trigger closes at: past the threshold by the hysteresis gain, below it
// for direction up, above it for down.
inline float closingLevel(float threshold, bool up, float hysteresisGain) {
    return up ? threshold / hysteresisGain : threshold * hysteresisGain;
}

// The listening trigger, one sample at a time: the detector follows the mono input x, and the
// hold count moves on against the threshold, or once open against the closing level. The
// sample loop and everything that lists where the trigger held take this one step.
struct ListenRule {
    Detector detector;
    float attack, release;
    int32_t holdLength;
    bool up;
    float openAt, closeAt; // on the detector's scale: levels, or squared levels for RMS

    ListenRule(const ListenValues& l, const TriggerRule& rule)
        : detector(l.detector), attack(l.attack), release(l.release), holdLength(rule.holdLength),
          up(rule.up), openAt(scaled(rule.threshold)),
          closeAt(l.hysteresis ? scaled(l.closeThreshold) : openAt) {}

    // One sample: detected and hold move on; level is what was compared; whether the trigger
    // holds. kGuarded keeps the detector finite; unguarded, a detector that is not finite
    // stays so, which the caller may test once after many steps (as for the filter).
    template <Detector kDetector, bool kUp, bool kGuarded = true>
    [[gnu::always_inline]] bool step(float x, float& detected, int32_t& hold, float& level) const {
        if (kDetector == Detector::kSample) {
            level = std::fabs(x);
        } else {
            const float in = kDetector == Detector::kPeak ? std::fabs(x) : x * x;
            detected = detected + (in > detected ? attack : release) * (in - detected);
            if (kGuarded) detected = finiteOrZero(detected);
            level = detected;
        }
        const float limit = hold >= holdLength ? closeAt : openAt;
        const bool qualifies = kUp ? !(level < limit) : !(level > limit);
        hold = qualifies ? (hold == INT32_MAX ? hold : hold + 1) : 0;
        return hold >= holdLength;
    }
    // The same with the detector and direction chosen at run time.
    bool step(float x, float& detected, int32_t& hold, float& level) const {
        switch (detector) {
        case Detector::kPeak:
            return up ? step<Detector::kPeak, true>(x, detected, hold, level)
                      : step<Detector::kPeak, false>(x, detected, hold, level);
        case Detector::kRms:
            return up ? step<Detector::kRms, true>(x, detected, hold, level)
                      : step<Detector::kRms, false>(x, detected, hold, level);
        case Detector::kSample:
            break;
        }
        return up ? step<Detector::kSample, true>(x, detected, hold, level)
                  : step<Detector::kSample, false>(x, detected, hold, level);
    }
    // A compared level as a level (0 … 1 on the threshold's scale).
    float levelOf(float compared) const {
        return detector == Detector::kRms ? std::sqrt(compared) : compared;
    }

private:
    float scaled(float level) const { return detector == Detector::kRms ? level * level : level; }
};

// The values that steer one block, read once at its start.
struct BlockValues {
    float wet, feedback, pan, volume;
    FilterCoefficients filter;
    bool highPass;
    TriggerRule rule;
    int32_t delayLength; // samples, 0 … the line's length
    ListenValues listen;
};

// What the sample loop carries from frame to frame, and what it gathers over a block.
struct LoopState {
    int32_t hold = 0;  // the trigger's hold count
    int32_t index = 0; // the line position written last
    FilterStages filter;
    float target = 0.0f; // the wet gain's target
    float gain = 0.0f;   // the smoothed wet gain
    // Gathered over one block (processBlock starts them afresh).
    bool heldInBlock = false;
    float peak = 0.0f; // the highest level the trigger compared: |x|, or the detected level
    // The detector's state (peak: the level; RMS: the mean square) and the dry gain; used
    // only outside the classic loop.
    float detected = 0.0f;
    float dry = 1.0f;
};

// Runs frames through the line (line[0 … v.delayLength), at least one position). Inputs and
// outputs may alias: each frame's inputs are read before its outputs are written, and a pass
// that must run again reads a copy. With v.listen.key the trigger listens to the key's mono
// mix, (keyLeft + keyRight) × 0.5: a null keyRight takes keyLeft (a mono key), a null keyLeft
// is silence; without it the key is never read. Render thread: no allocation, no lock.
void processBlock(const BlockValues& v, float* line, LoopState& state, const float* inLeft,
                  const float* inRight, float* outLeft, float* outRight, int32_t frames,
                  const float* keyLeft = nullptr, const float* keyRight = nullptr);

// Frames until the echo of a full-scale signal has fallen below −60 dBFS once the input is
// silent, at most maxFrames.
int32_t tailFrames(const BlockValues& v, const FilterResponse& filter, int32_t maxFrames);

} // namespace quillfen::dsp
