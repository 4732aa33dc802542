#include "effect/Quillfen.h"
#include "QuillfenIdentity.h"
#include "editor/AEffGUIEditor.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr float kSmoothing = 0.1f; // share of the gap to the target gain closed per sample

float limitToUnit(float value) {
    if (value > 1.0f) return 1.0f;
    if (!(value >= 0.0f)) return 0.0f; // below 0, or not a number
    return value;
}

// Samples and filter state never keep a value that is not finite: one bad input sample
// would otherwise sit in the line or the filter and pin every later output at -1.
// A predicted branch rather than a select keeps the check off the filter's dependency chain.
inline float finiteOrZero(float value) {
    if (__builtin_expect(!std::isfinite(value), 0)) return 0.0f;
    return value;
}

// The two-pole resonant filter; s2 is the low-pass output.
inline float filterStep(float input, float c, float r, bool highPass, float& s1, float& s2) {
    const float feedback = r + r / (1.0f - c);
    s1 = finiteOrZero(s1 + c * ((input - s1) + feedback * (s1 - s2)));
    s2 = finiteOrZero(s2 + c * (s1 - s2));
    return highPass ? input - s2 : s2;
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

void Quillfen::suspend() {
    std::memset(delayLine, 0, sizeof delayLine);
    writeIndex = 0;
}

void Quillfen::resume() {}

float Quillfen::DoFilter(float input, float c, float r) {
    const bool highPass = liveValue[kFilterType].load(std::memory_order_relaxed) >= 0.5f;
    return filterStep(input, c, r, highPass, filterStage1, filterStage2);
}

void Quillfen::processReplacing(float** inputs, float** outputs, SInt32 sampleFrames) {
    auto live = [this](int32_t index) { return liveValue[index].load(std::memory_order_relaxed); };
    const int32_t delayLength = quillfen::lengthInSamples(live(kDelayLen));
    const int32_t holdLength = quillfen::lengthInSamples(live(kTreshLength));
    if (sampleFrames <= 0) return;

    const float* inLeft = inputs[0];
    const float* inRight = inputs[1];
    float* outLeft = outputs[0];
    float* outRight = outputs[1];
    int32_t hold = holdCount;
    int32_t index = writeIndex;
    float s1 = filterStage1;
    float s2 = filterStage2;
    float target = targetGain;
    float gain = wetGain;
    bool heldInBlock = false;
    float peak = 0.0f;

    for (SInt32 i = 0; i < sampleFrames; ++i) {
        const float left = inLeft[i]; // both inputs are read before any output is written
        const float right = inRight[i];

        if (++index >= delayLength) index = 0;
        const float x = (left + right) * 0.5f;

        const quillfen::TriggerRule rule{live(kThreshold), holdLength, live(kDirection) >= 0.5f};
        hold = rule.step(hold, x);
        const bool holds = rule.holds(hold);
        target = holds ? live(kWet) : 0.0f;
        heldInBlock |= holds;
        peak = std::fmax(peak, std::fabs(x));

        const float delayed = delayLine[index];
        delayLine[index] = finiteOrZero(live(kDelayFb) * delayed + x);

        gain = gain + (target - gain) * kSmoothing;
        const float filtered = filterStep(delayed, cutoff.load(std::memory_order_relaxed),
                                          resonance.load(std::memory_order_relaxed),
                                          live(kFilterType) >= 0.5f, s1, s2);
        const float wet = gain * filtered;

        const float pan = live(kDelayPan);
        const float volume = live(kOutVol);
        float l = volume * ((1.0f - target) * left + wet * pan);
        float r = volume * ((1.0f - target) * right + wet * (1.0f - pan));
        if (l > 1.0f)
            l = 1.0f;
        else if (!(l >= -1.0f))
            l = -1.0f;
        if (r > 1.0f)
            r = 1.0f;
        else if (!(r >= -1.0f))
            r = -1.0f;
        outLeft[i] = l;
        outRight[i] = r;
    }

    holdCount = hold;
    writeIndex = index;
    filterStage1 = s1;
    filterStage2 = s2;
    targetGain = target;
    wetGain = gain;

    activityHeld.store(heldInBlock, std::memory_order_relaxed);
    activityHoldsAtEnd.store(hold >= holdLength, std::memory_order_relaxed);
    activityPeak.store(peak, std::memory_order_relaxed);
    activityWetGain.store(gain, std::memory_order_relaxed);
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
