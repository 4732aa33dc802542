#include "effect/Quillfen.h"
#include "QuillfenIdentity.h"
#include "editor/AEffGUIEditor.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>

#ifdef __SSE__
#include <xmmintrin.h>
#endif

namespace {

constexpr float kSmoothing = 0.1f; // share of the gap to the target gain closed per sample

float limitToUnit(float value) {
    if (value > 1.0f) return 1.0f;
    if (!(value >= 0.0f)) return 0.0f; // below 0, or not a number
    return value;
}

// Samples and filter state never keep a value that is not finite: one bad input sample
// would otherwise sit in the line or the filter and pin every later output.
inline float finiteOrZero(float value) {
    if (__builtin_expect(!std::isfinite(value), 0)) return 0.0f;
    return value;
}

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
#endif

// Four frames from wet, dry, left and right on.
inline void mixFour(const MixValues& m, const float* wet, const float* dry, const float* left,
                    const float* right, float* outLeft, float* outRight) {
#ifdef __SSE__
    const __m128 w = _mm_loadu_ps(wet), d = _mm_loadu_ps(dry);
    const __m128 l =
        _mm_mul_ps(_mm_set1_ps(m.volume), _mm_add_ps(_mm_mul_ps(d, _mm_loadu_ps(left)),
                                                     _mm_mul_ps(w, _mm_set1_ps(m.pan))));
    const __m128 r =
        _mm_mul_ps(_mm_set1_ps(m.volume), _mm_add_ps(_mm_mul_ps(d, _mm_loadu_ps(right)),
                                                     _mm_mul_ps(w, _mm_set1_ps(m.dryRight))));
    _mm_storeu_ps(outLeft, clipOutput4(l));
    _mm_storeu_ps(outRight, clipOutput4(r));
#else
    for (int k = 0; k < 4; ++k)
        mixFrame(m, wet[k], dry[k], left[k], right[k], outLeft + k, outRight + k);
#endif
}

void copyText(char* dest, const char* text) {
    std::strcpy(dest, text);
}

bool validIndex(SInt32 index) {
    return index >= 0 && index < kNumParams;
}

} // namespace

Program::Program() {
    for (int32_t i = 0; i < kNumParams; ++i)
        value[i].store(kParameterTable[size_t(i)].defaultValue, std::memory_order_relaxed);
    copyText(name, "Init");
}

Quillfen::Quillfen(ComponentInstanceRecord* instance)
    : AudioEffectX(instance, kNumPrograms, kNumParams), vu(0.0f), holdCount(0), writeIndex(0),
      cutoff(0.99f), resonance(0.0f), filterStage1(0.0f), filterStage2(0.0f), targetGain(0.0f),
      wetGain(0.0f) {
    for (int32_t i = 0; i < kNumParams; ++i)
        liveValue[i].store(kParameterTable[size_t(i)].defaultValue, std::memory_order_relaxed);
    suspend();

    numOutputs = 2;
    monoCapable = 1;
    numInputs = 2;

    for (int32_t i = 0; i < kNumPrograms; ++i)
        std::snprintf(programs[i].name, sizeof programs[i].name, "Init Preset %02d", int(i));

    curProgram = 0;
    setProgram(0);
}

Quillfen::~Quillfen() = default;

// ---- parameters and programs ----

void Quillfen::setParameter(SInt32 index, float value) {
    if (!validIndex(index)) return;
    value = limitToUnit(value);
    if (index == kFilterCutoff)
        cutoff.store(value > 0.99f   ? 0.99f
                     : value < 0.01f ? 0.01f
                                     : value,
                     std::memory_order_relaxed);
    else if (index == kFilterReso)
        resonance.store(value > 0.98f ? 0.98f : value, std::memory_order_relaxed);
    programs[curProgram.load(std::memory_order_relaxed)].value[index].store(
        value, std::memory_order_relaxed);
    liveValue[index].store(value, std::memory_order_relaxed);
    AUBase::SetParameter(AudioUnitParameterID(index), kAudioUnitScope_Global, 0, value, 0);
    if (EditorUse e(*this); e) e->setParameter(index, value);
}

float Quillfen::getParameter(SInt32 index) {
    return validIndex(index) ? liveValue[index].load(std::memory_order_relaxed) : 0.0f;
}

void Quillfen::getParameterName(SInt32 index, char* text) {
    copyText(text, validIndex(index) ? kParameterTable[size_t(index)].name : "reserved");
}

void Quillfen::getParameterLabel(SInt32 index, char* label) {
    copyText(label, validIndex(index) ? kParameterTable[size_t(index)].label : "%");
}

void Quillfen::getParameterDisplay(SInt32 index, char* text) {
    if (!validIndex(index)) {
        text[0] = 0;
        return;
    }
    const ParameterInfo& info = kParameterTable[size_t(index)];
    const float value = liveValue[index].load(std::memory_order_relaxed);
    if (info.display == ParameterDisplay::kTwoWords)
        copyText(text, value >= 0.5f ? info.above : info.below);
    else
        std::snprintf(text, 9, "%f", double(value)); // 0 … 1: at most "1.000000"
}

void Quillfen::setProgram(SInt32 program) {
    if (program < 0 || program >= kNumPrograms) return;
    curProgram = program;
    for (SInt32 i = 0; i < kNumParams; ++i)
        setParameter(i, programs[program].value[i].load(std::memory_order_relaxed));
    if (EditorUse e(*this); e) e->update();
}

void Quillfen::getProgramName(char* name) {
    copyText(name, programs[curProgram].name);
}

void Quillfen::setProgramName(char* name) {
    Program& program = programs[curProgram];
    std::snprintf(program.name, sizeof program.name, "%s", name);
    if (EditorUse e(*this); e) e->update();
}

bool Quillfen::getProgramNameIndexed(SInt32, SInt32 index, char* text) {
    if (index < 0 || index >= kNumPrograms) return false;
    copyText(text, programs[index].name);
    return true;
}

// ---- identity ----

SInt32 Quillfen::getVendorVersion() {
    return quillfen::identity::kVendorVersion;
}

bool Quillfen::getEffectName(char* name) {
    copyText(name, "Quillfen");
    return true;
}

bool Quillfen::getVendorString(char* text) {
    copyText(text, "Veldrani");
    return true;
}

bool Quillfen::getProductString(char* text) {
    copyText(text, "Quillfen");
    return true;
}

SInt32 Quillfen::canDo(char* text) {
    if (text && (std::strcmp(text, "1in1out") == 0 || std::strcmp(text, "2in2out") == 0)) return 1;
    return -1;
}

float Quillfen::getVu() {
    return vu.exchange(0.0f, std::memory_order_relaxed);
}

bool Quillfen::getOutputProperties(SInt32 index, VstPinProperties* properties) {
    if (index < 0 || index > 1) return false;
    std::snprintf(properties->label, sizeof properties->label, "VDQF %d", int(index + 1));
    properties->flags |= kVstPinIsActive | kVstPinIsStereo;
    return true;
}

// ---- processing ----

namespace {

// Frames per pass of the sample loop. A pass keeps the line values it overwrites on the stack
// (and, for in-place processing, its input is copied there first), so that a pass whose state
// turned out not finite can be run again from its start.
constexpr SInt32 kPassFrames = 512;

// The values that steer one block, read once at its start. The bridge cuts blocks at every
// scheduled parameter event, so automation stays sample-accurate.
struct BlockValues {
    float wet, feedback, pan, volume;
    float c, r, f; // filter coefficient, resonance and feedback r + r / (1 − c)
    bool highPass;
    quillfen::TriggerRule rule;
    int32_t delayLength;
};

// The state the sample loop carries from frame to frame, and what it gathers for the
// published trigger activity.
struct LoopState {
    int32_t hold, index;
    float s1, s2, target, gain;
    bool heldInBlock;
    float peak;
    // ±0 while every value the pass wrote to the line was finite, NaN after one that was not
    // (each write adds the value times 0).
    float lineCheck;
};

// The line positions n frames write, from the one after index on: [first, first + count) and
// then [0, wrapped). The line wraps at its length (at least one position).
struct LineSpan {
    int32_t first, count, wrapped;

    LineSpan(int32_t index, int32_t delayLength, SInt32 n) {
        const int32_t length = std::max(delayLength, 1);
        if (n >= length) {
            first = 0, count = length, wrapped = 0;
            return;
        }
        first = index + 1 >= delayLength ? 0 : index + 1;
        count = std::min(n, length - first);
        wrapped = n - count;
    }
    // Asks the cache for the positions ahead of their use, 16 floats (a cache line) apart.
    void prefetch(const float* line) const {
        for (int32_t i = 0; i < count; i += 16)
            __builtin_prefetch(line + first + i, 1);
        for (int32_t i = 0; i < wrapped; i += 16)
            __builtin_prefetch(line + i, 1);
    }
};

// The per-sample algorithm over n frames. kGuarded keeps the filter stages and the line
// finite at every step; the fast pass leaves the guard out, which changes no result while
// everything stays finite (the caller checks afterwards and runs the pass again guarded), and
// keeps each line value it overwrites in saved, in frame order, for that second run. The
// direction and the filter type are template arguments, so the loop carries no test of them.
template <bool kGuarded, bool kUp, bool kHighPass>
void runFrames(const BlockValues& v, float* line, float* saved, const float* inLeft,
               const float* inRight, float* outLeft, float* outRight, SInt32 n, LoopState& st) {
    int32_t hold = st.hold, index = st.index;
    float s1 = st.s1, s2 = st.s2, target = st.target, gain = st.gain, peak = st.peak;
    float lineCheck = st.lineCheck;
    bool heldInBlock = st.heldInBlock;
    const quillfen::TriggerRule rule{v.rule.threshold, v.rule.holdLength, kUp};
    const float dryOpen = 1.0f - v.wet; // the dry gain while the trigger holds
    const MixValues mix{v.pan, 1.0f - v.pan, v.volume};
    // Each frame's echo and dry gain until its group of four is mixed.
    alignas(16) float wets[4], drys[4];

    for (SInt32 i = 0; i < n; ++i) {
        const float left = inLeft[i]; // both inputs are read before any output is written
        const float right = inRight[i];

        if (++index >= v.delayLength) index = 0;
        const float x = (left + right) * 0.5f;

        hold = rule.step(hold, x);
        const bool holds = rule.holds(hold);
        target = holds ? v.wet : 0.0f;
        const float dry = holds ? dryOpen : 1.0f; // 1 − target
        heldInBlock |= holds;
        const float level = std::fabs(x);
        peak = level > peak ? level : peak; // a NaN level never wins

        const float delayed = line[index];
        const float fed = v.feedback * delayed + x;
        if (kGuarded) {
            line[index] = finiteOrZero(fed);
        } else {
            saved[i] = delayed;
            line[index] = fed;
            lineCheck = lineCheck + fed * 0.0f; // off the filter's chain
        }

        gain = gain + (target - gain) * kSmoothing;
        s1 = s1 + v.c * ((delayed - s1) + v.f * (s1 - s2));
        if (kGuarded) s1 = finiteOrZero(s1);
        s2 = s2 + v.c * (s1 - s2);
        if (kGuarded) s2 = finiteOrZero(s2);
        const float filtered = kHighPass ? delayed - s2 : s2;
        wets[i & 3] = gain * filtered;
        drys[i & 3] = dry;
        if ((i & 3) == 3)
            mixFour(mix, wets, drys, inLeft + i - 3, inRight + i - 3, outLeft + i - 3,
                    outRight + i - 3);
    }
    for (SInt32 i = n & ~3; i < n; ++i)
        mixFrame(mix, wets[i & 3], drys[i & 3], inLeft[i], inRight[i], outLeft + i, outRight + i);

    st = {hold, index, s1, s2, target, gain, heldInBlock, peak, lineCheck};
}

template <bool kGuarded>
void runPass(const BlockValues& v, float* line, float* saved, const float* inLeft,
             const float* inRight, float* outLeft, float* outRight, SInt32 n, LoopState& st) {
    if (v.rule.up) {
        if (v.highPass)
            runFrames<kGuarded, true, true>(v, line, saved, inLeft, inRight, outLeft, outRight, n,
                                            st);
        else
            runFrames<kGuarded, true, false>(v, line, saved, inLeft, inRight, outLeft, outRight, n,
                                             st);
    } else {
        if (v.highPass)
            runFrames<kGuarded, false, true>(v, line, saved, inLeft, inRight, outLeft, outRight, n,
                                             st);
        else
            runFrames<kGuarded, false, false>(v, line, saved, inLeft, inRight, outLeft, outRight, n,
                                              st);
    }
}

// Puts back the line values a fast pass of n frames from index on overwrote (saved in frame
// order). A pass longer than the line writes a position more than once; going backwards
// leaves each position with the value it held before the pass.
[[gnu::cold]] void restoreLine(float* line, int32_t index, int32_t delayLength, const float* saved,
                               SInt32 n) {
    int32_t positions[kPassFrames];
    for (SInt32 i = 0; i < n; ++i) {
        if (++index >= delayLength) index = 0;
        positions[i] = index;
    }
    for (SInt32 i = n; i-- > 0;)
        line[positions[i]] = saved[i];
}

bool overlaps(const float* a, const float* b, SInt32 n) {
    return a < b + n && b < a + n;
}

} // namespace

void Quillfen::clearLine() {
    std::memset(delayLine, 0, sizeof delayLine);
    writeIndex = 0;
}

void Quillfen::suspend() {
    clearLine();
}

void Quillfen::resume() {}

void Quillfen::clearState() {
    clearLine();
    holdCount = 0;
    filterStage1 = 0.0f;
    filterStage2 = 0.0f;
    targetGain = 0.0f;
    wetGain = 0.0f;
    activityHeld.store(false, std::memory_order_relaxed);
    activityHoldsAtEnd.store(false, std::memory_order_relaxed);
    activityPeak.store(0.0f, std::memory_order_relaxed);
    activityWetGain.store(0.0f, std::memory_order_relaxed);
    activityFresh.store(false, std::memory_order_relaxed);
    activityHeldSinceTake.store(false, std::memory_order_relaxed);
    activityPeakSinceTake.store(0.0f, std::memory_order_relaxed);
}

float Quillfen::DoFilter(float input, float c, float r) {
    const float feedback = r + r / (1.0f - c);
    filterStage1 = finiteOrZero(
        filterStage1 + c * ((input - filterStage1) + feedback * (filterStage1 - filterStage2)));
    filterStage2 = finiteOrZero(filterStage2 + c * (filterStage1 - filterStage2));
    return liveValue[kFilterType].load(std::memory_order_relaxed) >= 0.5f ? input - filterStage2
                                                                          : filterStage2;
}

void Quillfen::processReplacing(float** inputs, float** outputs, SInt32 sampleFrames) {
    auto live = [this](int32_t index) { return liveValue[index].load(std::memory_order_relaxed); };
    const int32_t delayLength = quillfen::lengthInSamples(live(kDelayLen));
    const int32_t holdLength = quillfen::lengthInSamples(live(kTreshLength));
    if (sampleFrames <= 0) return;

    BlockValues v;
    v.wet = live(kWet);
    v.feedback = live(kDelayFb);
    v.pan = live(kDelayPan);
    v.volume = live(kOutVol);
    v.c = cutoff.load(std::memory_order_relaxed);
    v.r = resonance.load(std::memory_order_relaxed);
    v.f = v.r + v.r / (1.0f - v.c);
    v.highPass = live(kFilterType) >= 0.5f;
    v.rule = {live(kThreshold), holdLength, live(kDirection) >= 0.5f};
    v.delayLength = delayLength;

    const float* inLeft = inputs[0];
    const float* inRight = inputs[1];
    float* outLeft = outputs[0];
    float* outRight = outputs[1];
    // Processing in place overwrites the input; a pass that runs again needs it as it was.
    const bool inPlace =
        overlaps(outLeft, inLeft, sampleFrames) || overlaps(outLeft, inRight, sampleFrames) ||
        overlaps(outRight, inLeft, sampleFrames) || overlaps(outRight, inRight, sampleFrames);

    // The positions this block reads and writes were last touched a delay length ago; with
    // many instances rendering in turn they have left the cache. Asking for all of them at
    // once lets the misses overlap instead of stalling pass after pass.
    LineSpan(writeIndex, delayLength, sampleFrames).prefetch(delayLine);

    LoopState st{holdCount, writeIndex, filterStage1, filterStage2, targetGain,
                 wetGain,   false,      0.0f,         0.0f};
    float savedLine[kPassFrames];
    float savedLeft[kPassFrames];
    float savedRight[kPassFrames];
    for (SInt32 start = 0; start < sampleFrames; start += kPassFrames) {
        const SInt32 n = std::min(kPassFrames, sampleFrames - start);
        const float* left = inLeft + start;
        const float* right = inRight + start;
        if (inPlace) {
            std::memcpy(savedLeft, left, size_t(n) * sizeof(float));
            std::memcpy(savedRight, right, size_t(n) * sizeof(float));
            left = savedLeft;
            right = savedRight;
        }
        const LoopState before = st;
        runPass<false>(v, delayLine, savedLine, left, right, outLeft + start, outRight + start, n,
                       st);
        // A filter stage that is not finite stays so to the end of the pass, and lineCheck
        // tells of the line, so the state after the pass says whether a guard was needed.
        if (__builtin_expect(
                !(std::isfinite(st.s1) && std::isfinite(st.s2) && std::isfinite(st.lineCheck)),
                0)) {
            restoreLine(delayLine, before.index, delayLength, savedLine, n);
            st = before;
            runPass<true>(v, delayLine, nullptr, left, right, outLeft + start, outRight + start, n,
                          st);
        }
    }

    holdCount = st.hold;
    writeIndex = st.index;
    filterStage1 = st.s1;
    filterStage2 = st.s2;
    targetGain = st.target;
    wetGain = st.gain;

    activityHeld.store(st.heldInBlock, std::memory_order_relaxed);
    activityHoldsAtEnd.store(st.hold >= holdLength, std::memory_order_relaxed);
    activityPeak.store(st.peak, std::memory_order_relaxed);
    activityWetGain.store(st.gain, std::memory_order_relaxed);
    if (st.heldInBlock) activityHeldSinceTake.store(true, std::memory_order_relaxed);
    if (st.peak > activityPeakSinceTake.load(std::memory_order_relaxed))
        activityPeakSinceTake.store(st.peak, std::memory_order_relaxed);
    activityFresh.store(true, std::memory_order_relaxed);
}

// ---- tail ----

namespace {

// Longest tail reported: 30 s at 44.1 kHz. With feedback 1 the line never decays, and a host
// keeps rendering for the tail it is told; 30 s is longer than any echo a listener follows.
constexpr double kMaxTailSamples = 30.0 * 44100.0;
constexpr double kSilence = 1e-3; // -60 dBFS

// The two-pole filter as a linear system: its slowest pole's radius and its largest gain
// (low-pass: c² z / (z² − T z + det); high-pass: the input minus that).
struct FilterResponse {
    double radius;
    double peakGain;

    FilterResponse(double c, double r, bool highPass) {
        const double f = r + r / (1.0 - c);
        const double t = (1.0 - c) * (2.0 + c * f);
        const double det = (1.0 - c) * (1.0 - c + c * f);
        const double disc = t * t - 4.0 * det;
        auto gainAt = [&](double w) {
            const std::complex<double> z = std::polar(1.0, w);
            return c * c / std::abs(z * z - t * z + det);
        };
        double lowPass = std::max(gainAt(0.0), gainAt(M_PI));
        if (disc < 0.0) {
            radius = std::sqrt(det);
            lowPass =
                std::max(lowPass, gainAt(std::acos(std::clamp(t / (2.0 * radius), -1.0, 1.0))));
        } else {
            radius = (std::fabs(t) + std::sqrt(disc)) / 2.0;
        }
        peakGain = std::max(1.0, highPass ? 1.0 + lowPass : lowPass);
    }

    // Samples for the filter's own ringing to fall by 60 dB.
    double ringSamples() const {
        return radius > 1e-9 ? std::log(kSilence) / std::log(radius) : 0.0;
    }
};

} // namespace

SInt32 Quillfen::getGetTailSize() {
    auto live = [this](int32_t index) { return liveValue[index].load(std::memory_order_relaxed); };
    const double feedback = live(kDelayFb);
    const double delay = std::max(quillfen::lengthInSamples(live(kDelayLen)), 1);
    const auto rule =
        quillfen::TriggerRule::fromValues(live(kThreshold), live(kTreshLength), live(kDirection));
    const FilterResponse filter(cutoff.load(std::memory_order_relaxed),
                                resonance.load(std::memory_order_relaxed),
                                live(kFilterType) >= 0.5f);

    double samples;
    if (rule.up && rule.threshold > 0.0f && rule.holdLength > 0) {
        // Silence never qualifies: the trigger closes at the first silent sample and the wet
        // gain falls by 0.9 a sample from whatever the filtered line held, at most the peak
        // gain times the line's build-up under feedback.
        const double lineLevel = 1.0 / (1.0 - std::min(feedback, 0.999));
        samples = std::ceil(std::log(kSilence / (filter.peakGain * lineLevel)) / std::log(0.9));
    } else if (feedback >= 1.0) {
        samples = kMaxTailSamples;
    } else {
        // Silence keeps (or makes) the trigger open, so the echo sounds until it decays: each
        // pass through the line scales it by the feedback, the filter by at most its peak
        // gain; then the filter rings out. The hold length only delays when the echo is
        // heard; the line decays all the same.
        const double passes =
            feedback > 0.0
                ? std::floor(std::log(kSilence / filter.peakGain) / std::log(feedback)) + 1.0
                : 1.0;
        samples = passes * delay + std::ceil(filter.ringSamples());
    }
    return SInt32(std::min(samples + 1.0, kMaxTailSamples));
}

quillfen::TriggerActivity Quillfen::takeTriggerActivity() {
    const float wetGain = activityWetGain.load(std::memory_order_relaxed);
    if (!activityFresh.exchange(false, std::memory_order_relaxed))
        return {false, false, activityPeak.load(std::memory_order_relaxed), wetGain};
    return {activityHeldSinceTake.exchange(false, std::memory_order_relaxed),
            activityHoldsAtEnd.load(std::memory_order_relaxed),
            activityPeakSinceTake.exchange(0.0f, std::memory_order_relaxed), wetGain};
}

quillfen::TriggerActivity Quillfen::triggerActivity() const {
    return {activityHeld.load(std::memory_order_relaxed),
            activityHoldsAtEnd.load(std::memory_order_relaxed),
            activityPeak.load(std::memory_order_relaxed),
            activityWetGain.load(std::memory_order_relaxed)};
}

void Quillfen::process(float** inputs, float** outputs, SInt32 sampleFrames) {
    if (sampleFrames <= 0) {
        processReplacing(inputs, outputs, sampleFrames);
        return;
    }
    const size_t bytes = size_t(sampleFrames) * sizeof(float);
    scratchLeft.assureSize(sampleFrames);
    std::memcpy(scratchLeft.data, outputs[0], bytes);
    scratchRight.assureSize(sampleFrames);
    std::memcpy(scratchRight.data, outputs[1], bytes);
    processReplacing(inputs, outputs, sampleFrames);
    for (SInt32 i = 0; i < sampleFrames; ++i) {
        outputs[0][i] += scratchLeft.data[i];
        outputs[1][i] += scratchRight.data[i];
    }
}
