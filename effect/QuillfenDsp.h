// The effect's signal path, knowing nothing of the plug-in around it: the values that steer a
// block and their one derivation from the parameters, the state carried from frame to frame,
// the sample loop over a block, and the tail estimate. The Quillfen effect derives BlockValues
// from its live values, keeps a LoopState between blocks and publishes what the loop gathered.
//
// Each frame: the mono input x = (L + R) × 0.5 is written, with the fed-back delayed sample,
// into the line, and the trigger steps on what it hears (x, or the key's mono mix, through the
// listening filter where it is on); the delayed
// sample runs through the filter; the wet gain moves toward its target (wet while the trigger
// holds, else 0), a tenth of the way or by the fade step; the echo is panned and mixed with the
// dry input, whose gain drops by the wet amount while the trigger holds (at once or by the fade
// step; not at all without ducking); the sum is scaled by the output volume and clipped to ±1,
// and a sum that is not finite gives 0. With gate "send" the same smoothed gain (toward 1
// while the trigger holds) scales x on its way into the line instead, the echo is heard at the
// wet level all the time and the dry is never ducked. Nothing that is not finite stays in the
// line, the filter, the listening filter or the detector. The classic settings are a case of the
// same loop, compiled without what they leave out.
#pragma once

#include "effect/QuillfenFilter.h"
#include "effect/QuillfenParameters.h"
#include "effect/QuillfenTempo.h"
#include "effect/QuillfenTrigger.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace quillfen::dsp {

using quillfen::Detector;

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

// The values that steer one block, read once at its start.
struct BlockValues {
    float wet, feedback, pan, volume;
    FilterCoefficients filter;
    bool highPass;
    TriggerRule rule;
    int32_t delayLength;       // samples, 0 … the line's length
    float fadeStep = 0.0f;     // gain change per sample toward its target; 0: the classic moves
    bool duck = true;          // the dry drops by the wet amount while the trigger holds
    bool key = false;          // the trigger hears the key's mono mix instead of the input's
    bool send = false;         // the trigger gates what enters the line, not the echo heard
    ListeningFilter listening; // on what the trigger hears
    // Whether the classic case of the sample loop computes this block: the detector sample
    // on the unfiltered input, no hysteresis, no fade, ducking, the echo gated.
    bool classic() const {
        return rule.detector == Detector::kSample && !rule.hysteresis() && fadeStep == 0.0f &&
               duck && !key && !send && !listening.active();
    }
};

// One value per parameter, 0 … 1 as the effect stores them.
using ParameterValues = std::array<float, kNumParams>;

// What a block's values depend on beside the parameters.
struct BlockConditions {
    double rate = 44100.0;             // Hz
    double tempo = kDefaultTempo;      // BPM, usable (see usableTempo)
    int32_t lineLength = kLengthScale; // the delay line's samples: at least a second at the rate
};

// The block's values from the parameter values: the one derivation of steps, gains and
// lengths (in samples, or with timing "seconds" of one second at the rate, within the line; a
// synced delay is the note at the tempo). Pure; any thread. Header only, so that what shows
// the trigger (the command) derives it as the effect does.
inline BlockValues blockValues(const ParameterValues& values, const BlockConditions& conditions) {
    const auto value = [&](QuillfenParameter p) { return values[size_t(p)]; };
    const auto word = [&](QuillfenParameter p) {
        return kParameterTable[size_t(p)].wordIndex(value(p));
    };
    const auto unit = [&](QuillfenParameter p) {
        return unitOf(kParameterTable[size_t(p)], value(p));
    };
    const double rate = conditions.rate;
    const int32_t line = conditions.lineLength;

    BlockValues v{};
    v.wet = value(kWet);
    v.feedback = value(kDelayFb);
    v.pan = value(kDelayPan);
    v.volume = value(kOutVol);
    v.filter = FilterCoefficients::of(filterCoefficient(value(kFilterCutoff)),
                                      filterResonance(value(kFilterReso)));
    v.highPass = value(kFilterType) >= 0.5f;

    // Lengths are fractions of kLengthScale samples, or with timing "seconds" of one second at
    // the rate in use (the line holds at least that).
    const bool seconds = word(kTiming) == 1;
    const auto length = [&](QuillfenParameter p) {
        return seconds ? std::min(lengthInSamples(value(p), float(rate)), line)
                       : lengthInSamples(value(p));
    };
    const int32_t note = word(kSync);
    v.delayLength =
        note > 0 ? syncedLength(note, conditions.tempo, rate, line).samples : length(kDelayLen);

    TriggerRule& rule = v.rule;
    rule.detector = Detector(word(kDetector));
    rule.threshold = value(kThreshold);
    rule.holdLength = length(kTreshLength);
    rule.up = value(kDirection) >= 0.5f;
    rule.attack = followerStep(unit(kAttack), rate);
    rule.release = followerStep(unit(kRelease), rate);
    rule.closeThreshold = closingLevel(rule.threshold, rule.up, decibelGain(unit(kHysteresis)));

    const double fadeSeconds = unit(kFade) / 1000;
    v.fadeStep = fadeSeconds > 0.0 ? float(1.0 / (fadeSeconds * rate)) : 0.0f;
    v.duck = word(kDuck) == 1;
    v.key = word(kListen) == 1;
    v.send = word(kGate) == 1;
    v.listening =
        ListeningFilter::of(ListeningFilter::Kind(word(kListenFilter)), unit(kListenFreq), rate);
    return v;
}

// What the sample loop carries from frame to frame, and what it gathers over a block.
struct LoopState {
    int32_t hold = 0;  // the trigger's hold count
    int32_t index = 0; // the line position written last
    FilterStages filter;
    float target = 0.0f; // the wet gain's target
    float gain = 0.0f;   // the smoothed wet gain (with gate send, the send's gain)
    // Gathered over one block (processBlock starts them afresh).
    bool heldInBlock = false;
    float peak = 0.0f; // the highest level the trigger compared: |x|, or the detected level
    // The detector's state (peak: the level; RMS: the mean square), and the dry gain.
    float detected = 0.0f;
    float dry = 1.0f;
    ListeningState listening; // the listening filter's
};

// Runs frames through the line (line[0 … v.delayLength), at least one position). Inputs and
// outputs may alias: each frame's inputs are read before its outputs are written, and a pass
// that must run again reads a copy. With v.key the trigger listens to the key's mono mix,
// (keyLeft + keyRight) × 0.5: a null keyRight takes keyLeft (a mono key), a null keyLeft is
// silence; without it the key is never read. The listening filter's state moves on only
// where the filter is on. Render thread: no allocation, no lock.
void processBlock(const BlockValues& v, float* line, LoopState& state, const float* inLeft,
                  const float* inRight, float* outLeft, float* outRight, int32_t frames,
                  const float* keyLeft = nullptr, const float* keyRight = nullptr);

// The same through the general case of the loop even where the classic case would do: the
// two compute the same samples, which tests compare.
void processBlockGeneral(const BlockValues& v, float* line, LoopState& state, const float* inLeft,
                         const float* inRight, float* outLeft, float* outRight, int32_t frames,
                         const float* keyLeft = nullptr, const float* keyRight = nullptr);

// Frames until the echo of a full-scale signal has fallen below −60 dBFS once the input is
// silent, at most maxFrames.
int32_t tailFrames(const BlockValues& v, const FilterResponse& filter, int32_t maxFrames);

} // namespace quillfen::dsp
