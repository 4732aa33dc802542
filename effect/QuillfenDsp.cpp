#include "effect/QuillfenDsp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

#ifdef __SSE__
#include <xmmintrin.h>
#endif

namespace quillfen::dsp {

namespace {

constexpr float kSmoothing = 0.1f; // share of the gap to the target gain closed per sample

// Frames per pass of the sample loop. A pass keeps the line values it overwrites on the stack
// (and, for in-place processing, its input is copied there first), so that a pass whose state
// turned out not finite can be run again from its start.
constexpr int32_t kPassFrames = 512;

// An output sum limited to ±1; a sum that is not finite (a NaN or infinite input) is
// silence, never a full-scale click.
inline float clipOutput(float value) {
    // What the two limits make of a NaN does not matter: the last select replaces it.
    float clipped = value < -1.0f ? -1.0f : value;
    clipped = clipped > 1.0f ? 1.0f : clipped;
    return std::fabs(value) <= FLT_MAX ? clipped : 0.0f;
}

// The output of frames: the echo (wet) panned, the dry input at its gain (dry), the output
// volume, the clip. Nothing in it passes from frame to frame; the sample loop mixes four
// frames at a time on a vector, which leaves its scalar ports to the filter's recurrence.
// Each frame's arithmetic is that of mixFrame.
struct MixValues {
    float pan, dryRight, volume;
};

inline void mixFrame(const MixValues& m, float wet, float dry, float left, float right,
                     float* outLeft, float* outRight) {
    *outLeft = clipOutput(m.volume * (dry * left + wet * m.pan));
    *outRight = clipOutput(m.volume * (dry * right + wet * m.dryRight));
}

#ifdef __SSE__
inline __m128 clipOutput4(__m128 value) {
    // maxps(a, b) is a > b ? a : b and minps(a, b) is a < b ? a : b: clipOutput's selects.
    __m128 clipped = _mm_max_ps(_mm_set1_ps(-1.0f), value);
    clipped = _mm_min_ps(_mm_set1_ps(1.0f), clipped);
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), value);
    return _mm_and_ps(clipped, _mm_cmple_ps(magnitude, _mm_set1_ps(FLT_MAX)));
}

// Four frames from left and right on, with their echoes w and dry gains d (frame k in lane k).
inline void mixFour(const MixValues& m, __m128 w, __m128 d, const float* left, const float* right,
                    float* outLeft, float* outRight) {
    const __m128 l =
        _mm_mul_ps(_mm_set1_ps(m.volume), _mm_add_ps(_mm_mul_ps(d, _mm_loadu_ps(left)),
                                                     _mm_mul_ps(w, _mm_set1_ps(m.pan))));
    const __m128 r =
        _mm_mul_ps(_mm_set1_ps(m.volume), _mm_add_ps(_mm_mul_ps(d, _mm_loadu_ps(right)),
                                                     _mm_mul_ps(w, _mm_set1_ps(m.dryRight))));
    _mm_storeu_ps(outLeft, clipOutput4(l));
    _mm_storeu_ps(outRight, clipOutput4(r));
}
#endif

// Runs frame(i, wet, dry) for frames 0 … n - 1, in order, and mixes each frame's echo and dry
// gain with its inputs, four frames at a time on a vector.
template <typename Frame>
[[gnu::always_inline]] inline void mixFrames(const MixValues& mix, Frame& frame,
                                             const float* inLeft, const float* inRight,
                                             float* outLeft, float* outRight, int32_t n) {
    int32_t i = 0;
#ifdef __SSE__
    for (; i + 4 <= n; i += 4) {
        float w0, w1, w2, w3, d0, d1, d2, d3;
        frame(i, w0, d0);
        frame(i + 1, w1, d1);
        frame(i + 2, w2, d2);
        frame(i + 3, w3, d3);
        mixFour(mix, _mm_setr_ps(w0, w1, w2, w3), _mm_setr_ps(d0, d1, d2, d3), inLeft + i,
                inRight + i, outLeft + i, outRight + i);
    }
#endif
    for (; i < n; ++i) {
        float wet, dry;
        frame(i, wet, dry);
        mixFrame(mix, wet, dry, inLeft[i], inRight[i], outLeft + i, outRight + i);
    }
}

// The line positions n frames write, from the one after index on: [first, first + count) and
// then [0, wrapped). The line wraps at its length (at least one position).
struct LineSpan {
    int32_t first, count, wrapped;

    LineSpan(int32_t index, int32_t delayLength, int32_t n) {
        const int32_t length = std::max(delayLength, 1);
        if (n >= length) {
            first = 0, count = length, wrapped = 0;
            return;
        }
        first = index + 1 >= delayLength ? 0 : index + 1;
        count = std::min(n, length - first);
        wrapped = n - count;
    }
    // Asks for the positions ahead of their use, a cache line (16 floats) apart.
    void prefetch(const float* line) const {
        for (int32_t i = 0; i < count; i += 16)
            __builtin_prefetch(line + first + i, 1);
        for (int32_t i = 0; i < wrapped; i += 16)
            __builtin_prefetch(line + i, 1);
    }
};

// What a pass of the loop is compiled for: the detector, whether the trigger hears the key,
// and whether the general steps are in (hysteresis, the fade, the dry without ducking, the send
// gate, the listening filter). The classic case leaves all of them out.
template <Detector kDetectorOf, bool kKeyedOf, bool kGeneralOf> struct LoopCase {
    static constexpr Detector kKind = kDetectorOf;
    static constexpr bool kKeyed = kKeyedOf;
    static constexpr bool kGeneral = kGeneralOf;
};
using ClassicCase = LoopCase<Detector::kSample, false, false>;

// The sample loop over n frames, for every case. kGuarded keeps the filter stages, the
// detector and the line finite at every step; the fast pass leaves the guard out, which
// changes no result while everything stays finite (the caller checks afterwards and runs the
// pass again guarded), and keeps each line value it overwrites in saved, in frame order, for
// that second run, and the state it started from in before. The direction and the filter type
// are template arguments, so the loop carries no test of them. key: the key's mono mix for the
// pass's frames, read only in a keyed case. The send gate and the listening filter are tests
// the loop does not change, of one value each, in the general case only: the listening filter's
// recurrence runs beside the echo filter's, off its chain.
//
// The state is read and written field by field, as the effect stores it.
//
// Returns a check of the line: ±0 while every value the fast pass wrote to it was finite, NaN
// after one that was not (each write adds the value times 0).
template <bool kGuarded, bool kUp, bool kHighPass, typename Case>
float runFrames(const BlockValues& v, float* line, float* saved, const float* inLeft,
                const float* inRight, float* outLeft, float* outRight, int32_t n, LoopState& st,
                LoopState* before, const float* key) {
    int32_t hold = st.hold, index = st.index;
    float s1 = st.filter.s1, s2 = st.filter.s2;
    float target = st.target, gain = st.gain, peak = st.peak;
    float detected = st.detected, dry = st.dry;
    float z1 = st.listening.z1, z2 = st.listening.z2;
    float lineCheck = 0.0f;
    bool heldInBlock = st.heldInBlock;
    if (before)
        *before = {hold, index, {s1, s2}, target, gain, heldInBlock, peak, detected, dry, {z1, z2}};
    const TriggerRule rule = v.rule;
    const float openAt = rule.openAt(), closeAt = rule.closeAt();
    const FilterCoefficients k = v.filter;
    // With send the gain is the send's (toward 1 while the trigger holds), the echo is heard
    // at the wet level throughout, and the dry stays.
    const bool send = Case::kGeneral && v.send;
    const bool listening = Case::kGeneral && v.listening.active();
    const ListeningFilter listener = v.listening;
    const float gainOpen = send ? 1.0f : v.wet; // while it holds
    const float dryOpen = !Case::kGeneral || (v.duck && !send) ? 1.0f - v.wet : 1.0f;
    const float fadeStep = Case::kGeneral ? v.fadeStep : 0.0f;
    const MixValues mix{v.pan, 1.0f - v.pan, v.volume};

    // Frame i up to its echo (wet) and dry gain; the mix of the two with the input is left to
    // the caller. Inlined, so that the loop's state stays in registers.
    const auto frame = [&](int32_t i, float& wet, float& dryGain) __attribute__((always_inline)) {
        const float left = inLeft[i];
        const float right = inRight[i];

        if (++index >= v.delayLength) index = 0;
        const float x = (left + right) * 0.5f;

        float heard = Case::kKeyed ? key[i] : x;
        if (listening) heard = listener.step<kGuarded>(heard, z1, z2);
        float level;
        const bool holds = rule.step<Case::kKind, kUp, kGuarded, Case::kGeneral>(
            heard, openAt, closeAt, detected, hold, level);
        target = holds ? gainOpen : 0.0f;
        const float dryTarget = holds ? dryOpen : 1.0f;
        heldInBlock |= holds;
        peak = level > peak ? level : peak; // a NaN level never wins

        if (Case::kGeneral && fadeStep > 0.0f) {
            gain += std::clamp(target - gain, -fadeStep, fadeStep);
            dry += std::clamp(dryTarget - dry, -fadeStep, fadeStep);
        } else {
            gain = gain + (target - gain) * kSmoothing;
            dry = dryTarget;
        }

        const float delayed = line[index];
        const float fed = v.feedback * delayed + (send ? gain * x : x);
        if (kGuarded) {
            line[index] = finiteOrZero(fed);
        } else {
            saved[i] = delayed;
            line[index] = fed;
            lineCheck = lineCheck + fed * 0.0f; // off the filter's chain
        }

        filterStep<kGuarded>(k, delayed, s1, s2);
        wet = (send ? v.wet : gain) * filterOutput<kHighPass>(delayed, s2);
        dryGain = dry;
    };

    mixFrames(mix, frame, inLeft, inRight, outLeft, outRight, n);

    st.hold = hold;
    st.index = index;
    st.filter.s1 = s1;
    st.filter.s2 = s2;
    st.target = target;
    st.gain = gain;
    st.heldInBlock = heldInBlock;
    st.peak = peak;
    st.detected = detected;
    st.dry = dry;
    st.listening.z1 = z1;
    st.listening.z2 = z2;
    return lineCheck;
}

// One pass, in the case the block's values call for (the general one whenever kGeneral), with
// the direction and the filter type as template arguments.
template <bool kGuarded, bool kGeneral, bool kUp, bool kHighPass>
float runCase(const BlockValues& v, float* line, float* saved, const float* inLeft,
              const float* inRight, float* outLeft, float* outRight, int32_t n, LoopState& st,
              LoopState* before, const float* key) {
    const auto run = [&](auto c) {
        return runFrames<kGuarded, kUp, kHighPass, decltype(c)>(
            v, line, saved, inLeft, inRight, outLeft, outRight, n, st, before, key);
    };
    if (!kGeneral && v.classic()) return run(ClassicCase{});
    const auto detect = [&](auto keyed) {
        constexpr bool kKeyed = decltype(keyed)::value;
        switch (v.rule.detector) {
        case Detector::kPeak:
            return run(LoopCase<Detector::kPeak, kKeyed, true>{});
        case Detector::kRms:
            return run(LoopCase<Detector::kRms, kKeyed, true>{});
        case Detector::kSample:
            break;
        }
        return run(LoopCase<Detector::kSample, kKeyed, true>{});
    };
    return v.key ? detect(std::true_type{}) : detect(std::false_type{});
}

template <bool kGuarded, bool kGeneral>
float runPass(const BlockValues& v, float* line, float* saved, const float* inLeft,
              const float* inRight, float* outLeft, float* outRight, int32_t n, LoopState& st,
              LoopState* before, const float* key) {
    const auto run = [&](auto frames) {
        return frames(v, line, saved, inLeft, inRight, outLeft, outRight, n, st, before, key);
    };
    if (v.rule.up)
        return v.highPass ? run(runCase<kGuarded, kGeneral, true, true>)
                          : run(runCase<kGuarded, kGeneral, true, false>);
    return v.highPass ? run(runCase<kGuarded, kGeneral, false, true>)
                      : run(runCase<kGuarded, kGeneral, false, false>);
}

// Puts back the line values a fast pass of n frames from index on overwrote (saved in frame
// order). A pass longer than the line writes a position more than once; going backwards
// leaves each position with the value it held before the pass.
[[gnu::cold]] void restoreLine(float* line, int32_t index, int32_t delayLength, const float* saved,
                               int32_t n) {
    int32_t positions[kPassFrames];
    for (int32_t i = 0; i < n; ++i) {
        if (++index >= delayLength) index = 0;
        positions[i] = index;
    }
    for (int32_t i = n; i-- > 0;)
        line[positions[i]] = saved[i];
}

bool overlaps(const float* a, const float* b, int32_t n) {
    return a < b + n && b < a + n;
}

template <bool kGeneral>
void processFrames(const BlockValues& v, float* line, LoopState& state, const float* inLeft,
                   const float* inRight, float* outLeft, float* outRight, int32_t frames,
                   const float* keyLeft, const float* keyRight) {
    if (frames <= 0) return;
    // Processing in place overwrites the input; a pass that runs again needs it as it was.
    const bool inPlace = overlaps(outLeft, inLeft, frames) || overlaps(outLeft, inRight, frames) ||
                         overlaps(outRight, inLeft, frames) || overlaps(outRight, inRight, frames);

    // The positions this block touches were last touched a delay length ago; with many
    // instances rendering in turn they have left the cache.
    LineSpan(state.index, v.delayLength, frames).prefetch(line);

    state.heldInBlock = false;
    state.peak = 0.0f;
    float savedLine[kPassFrames];
    float savedLeft[kPassFrames];
    float savedRight[kPassFrames];
    // The key's mono mix for one pass, taken before the pass writes (a key may share a buffer
    // with an output); a run again reads it as it was.
    float key[kPassFrames];
    if (!keyRight) keyRight = keyLeft;
    for (int32_t start = 0; start < frames; start += kPassFrames) {
        const int32_t n = std::min(kPassFrames, frames - start);
        const float* left = inLeft + start;
        const float* right = inRight + start;
        if (inPlace) {
            std::memcpy(savedLeft, left, size_t(n) * sizeof(float));
            std::memcpy(savedRight, right, size_t(n) * sizeof(float));
            left = savedLeft;
            right = savedRight;
        }
        if (v.key) {
            if (keyLeft)
                for (int32_t i = 0; i < n; ++i)
                    key[i] = (keyLeft[start + i] + keyRight[start + i]) * 0.5f;
            else
                std::fill(key, key + n, 0.0f);
        }
        LoopState before;
        const float lineCheck =
            runPass<false, kGeneral>(v, line, savedLine, left, right, outLeft + start,
                                     outRight + start, n, state, &before, key);
        // A filter stage, the listening filter or the level detector, once not finite, stays
        // so to the end of the pass, and lineCheck tells of the line, so the state after the
        // pass says whether a guard was needed.
        if (__builtin_expect(!(std::isfinite(state.filter.s1) && std::isfinite(state.filter.s2) &&
                               std::isfinite(state.detected) && std::isfinite(lineCheck) &&
                               std::isfinite(state.listening.z1) &&
                               std::isfinite(state.listening.z2)),
                             0)) {
            restoreLine(line, before.index, v.delayLength, savedLine, n);
            state = before;
            runPass<true, kGeneral>(v, line, nullptr, left, right, outLeft + start,
                                    outRight + start, n, state, nullptr, key);
        }
    }
    if (v.rule.detector == Detector::kRms)
        state.peak = std::sqrt(state.peak); // the mean square's peak as a level
}

} // namespace

void processBlock(const BlockValues& v, float* line, LoopState& state, const float* inLeft,
                  const float* inRight, float* outLeft, float* outRight, int32_t frames,
                  const float* keyLeft, const float* keyRight) {
    processFrames<false>(v, line, state, inLeft, inRight, outLeft, outRight, frames, keyLeft,
                         keyRight);
}

void processBlockGeneral(const BlockValues& v, float* line, LoopState& state, const float* inLeft,
                         const float* inRight, float* outLeft, float* outRight, int32_t frames,
                         const float* keyLeft, const float* keyRight) {
    processFrames<true>(v, line, state, inLeft, inRight, outLeft, outRight, frames, keyLeft,
                        keyRight);
}

namespace {

constexpr double kSilence = 1e-3; // -60 dBFS

} // namespace

int32_t tailFrames(const BlockValues& v, const FilterResponse& filter, int32_t maxFrames) {
    const double feedback = v.feedback;
    const double delay = std::max(v.delayLength, 1);
    const double limit = maxFrames;
    const double gainBound = filter.gainBound();

    double samples;
    // A key may hold the trigger open while the input is silent, and with send the echo sounds
    // on after the trigger closes: then only the line's decay bounds the tail.
    if (!v.key && !v.send && v.rule.up && v.rule.threshold > 0.0f && v.rule.holdLength > 0) {
        // Silence never qualifies: the trigger closes at the first silent sample and the wet
        // gain falls by 0.9 a sample from whatever the filtered line held, at most the peak
        // gain times the line's build-up under feedback.
        const double lineLevel = 1.0 / (1.0 - std::min(feedback, 0.999));
        samples = std::ceil(std::log(kSilence / (gainBound * lineLevel)) / std::log(0.9));
        if (!v.classic()) {
            // A detected level falls from full scale with the release before the trigger
            // closes, and the echo then fades out over the fade time.
            const TriggerRule& rule = v.rule;
            const double close = rule.closeThreshold;
            const double floor = rule.detector == Detector::kRms ? close * close : close;
            if (rule.detector != Detector::kSample && floor > 0.0 && floor < 1.0 &&
                rule.release < 1.0f)
                samples += std::ceil(std::log(floor) / std::log1p(-double(rule.release)));
            if (v.fadeStep > 0.0f) samples += std::ceil(1.0 / v.fadeStep);
            // What the trigger hears rings on in the listening filter after the input stops.
            samples += std::ceil(v.listening.ringFrames());
        }
    } else if (feedback >= 1.0) {
        samples = limit;
    } else {
        // Silence keeps (or makes) the trigger open, so the echo sounds until it decays: each
        // pass through the line scales it by the feedback, the filter by at most its peak
        // gain; then the filter rings out (60 dB at its slowest pole). The hold length only
        // delays when the echo is heard; the line decays all the same.
        const double passes =
            feedback > 0.0 ? std::floor(std::log(kSilence / gainBound) / std::log(feedback)) + 1.0
                           : 1.0;
        const double radius = filter.poleRadius();
        const double ring = radius > 1e-9 ? std::log(kSilence) / std::log(radius) : 0.0;
        samples = passes * delay + std::ceil(ring);
    }
    return int32_t(std::min(samples + 1.0, limit));
}

} // namespace quillfen::dsp
