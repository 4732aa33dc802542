#include "effect/Quillfen.h"
#include "QuillfenIdentity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

float limitToUnit(float value) {
    if (value > 1.0f) return 1.0f;
    if (!(value >= 0.0f)) return 0.0f; // below 0, or not a number
    return value;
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
    : AudioEffectX(instance, kNumPrograms, kNumParams), vu(0.0f),
      delayLine(size_t(kDelayLineLength), 0.0f), holdCount(0), writeIndex(0), cutoff(0.99f),
      resonance(0.0f), filterStage1(0.0f), filterStage2(0.0f), targetGain(0.0f), wetGain(0.0f) {
    for (int32_t i = 0; i < kNumParams; ++i)
        liveValue[i].store(kParameterTable[size_t(i)].defaultValue, std::memory_order_relaxed);
    suspend();

    numOutputs = 2;
    monoCapable = 1;
    numInputs = 2;
    setKeyInputs(2); // the trigger may listen to another track (listen "key")
    componentVersion = quillfen::identity::kComponentVersion;
    editorView = {quillfen::identity::kEditorType, quillfen::identity::kEditorSubtype,
                  quillfen::identity::kManufacturer, 0, 0};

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
        cutoff.store(quillfen::filterCoefficient(value), std::memory_order_relaxed);
    else if (index == kFilterReso)
        resonance.store(quillfen::filterResonance(value), std::memory_order_relaxed);
    programs[curProgram.load(std::memory_order_relaxed)].value[index].store(
        value, std::memory_order_relaxed);
    liveValue[index].store(value, std::memory_order_relaxed);
    if (index >= kNumClassicParams) updateListening();
    valuesVersion.fetch_add(1, std::memory_order_release);
    AUBase::SetParameter(AudioUnitParameterID(index), kAudioUnitScope_Global, 0, value, 0);
    if (EditorUse e(*this); e) e->setParameter(index, value);
}

float Quillfen::getParameter(SInt32 index) {
    return validIndex(index) ? liveValue[index].load(std::memory_order_relaxed) : 0.0f;
}

void Quillfen::getParameterName(SInt32 index, char* text) {
    copyText(text, validIndex(index) ? kParameterTable[size_t(index)].name : "reserved");
}

float Quillfen::getDefaultValue(SInt32 index) {
    return validIndex(index) ? kParameterTable[size_t(index)].hostDefault : 0.5f;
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
    if (info.words())
        copyText(text, info.word(info.wordIndex(value)));
    else if (info.unit == quillfen::ParameterUnit::kTime ||
             info.unit == quillfen::ParameterUnit::kDecibels)
        std::snprintf(text, 9, "%.1f", quillfen::unitOf(info, value)); // at most "2000.0"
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
    copyText(name, quillfen::identity::kName);
    return true;
}

bool Quillfen::getVendorString(char* text) {
    copyText(text, quillfen::identity::kVendor);
    return true;
}

bool Quillfen::getProductString(char* text) {
    copyText(text, quillfen::identity::kName);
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

void Quillfen::clearLine() {
    std::fill(delayLine.begin(), delayLine.end(), 0.0f);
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
    detectedLevel = 0.0f;
    dryGain = 1.0f;
    activityHeld.store(false, std::memory_order_relaxed);
    activityHoldsAtEnd.store(false, std::memory_order_relaxed);
    activityPeak.store(0.0f, std::memory_order_relaxed);
    activityWetGain.store(0.0f, std::memory_order_relaxed);
    activityFresh.store(false, std::memory_order_relaxed);
    activityHeldSinceTake.store(false, std::memory_order_relaxed);
    activityPeakSinceTake.store(0.0f, std::memory_order_relaxed);
}

double Quillfen::hostTempo() {
    const VstTimeInfo* time = getTimeInfo(kVstTempoValid);
    return time && (time->flags & kVstTempoValid) ? quillfen::usableTempo(time->tempo)
                                                  : quillfen::kDefaultTempo;
}

quillfen::dsp::BlockValues Quillfen::blockValues(double tempo) const {
    auto live = [this](int32_t index) { return liveValue[index].load(std::memory_order_relaxed); };
    quillfen::dsp::BlockValues v;
    v.wet = live(kWet);
    v.feedback = live(kDelayFb);
    v.pan = live(kDelayPan);
    v.volume = live(kOutVol);
    v.filter = quillfen::FilterCoefficients::of(cutoff.load(std::memory_order_relaxed),
                                                resonance.load(std::memory_order_relaxed));
    v.highPass = live(kFilterType) >= 0.5f;
    v.rule =
        quillfen::TriggerRule::fromValues(live(kThreshold), live(kTreshLength), live(kDirection));
    // Lengths are fractions of kLengthScale samples, or with timing "seconds" of one second
    // at the rate in use (the line holds at least that).
    const float rateNow = rate.load(std::memory_order_relaxed);
    const bool seconds = kParameterTable[kTiming].wordIndex(live(kTiming)) == 1;
    const auto length = [&](float value) {
        return seconds
                   ? std::min(quillfen::lengthInSamples(value, rateNow), int32_t(delayLine.size()))
                   : quillfen::lengthInSamples(value);
    };
    const int32_t note = kParameterTable[kSync].wordIndex(live(kSync));
    v.delayLength =
        note > 0 ? quillfen::syncedLength(note, tempo, rateNow, int32_t(delayLine.size())).samples
                 : length(live(kDelayLen));
    v.rule.holdLength = length(live(kTreshLength));

    quillfen::dsp::ListenValues& l = v.listen;
    l.detector = quillfen::dsp::Detector(kParameterTable[kDetector].wordIndex(live(kDetector)));
    l.attack = attackStep.load(std::memory_order_relaxed);
    l.release = releaseStep.load(std::memory_order_relaxed);
    const float hysteresis = hysteresisGain.load(std::memory_order_relaxed);
    l.hysteresis = hysteresis > 1.0f;
    l.closeThreshold = quillfen::dsp::closingLevel(v.rule.threshold, v.rule.up, hysteresis);
    l.fadeStep = fadeStep.load(std::memory_order_relaxed);
    l.duck = kParameterTable[kDuck].wordIndex(live(kDuck)) == 1;
    l.key = kParameterTable[kListen].wordIndex(live(kListen)) == 1;
    return v;
}

void Quillfen::updateListening() {
    const auto live = [this](int32_t index) {
        return liveValue[index].load(std::memory_order_relaxed);
    };
    const double rateNow = rate.load(std::memory_order_relaxed);
    const auto step = [&](int32_t index) {
        return quillfen::dsp::followerStep(
            quillfen::unitOf(kParameterTable[size_t(index)], live(index)), rateNow);
    };
    attackStep.store(step(kAttack), std::memory_order_relaxed);
    releaseStep.store(step(kRelease), std::memory_order_relaxed);
    hysteresisGain.store(quillfen::dsp::decibelGain(
                             quillfen::unitOf(kParameterTable[kHysteresis], live(kHysteresis))),
                         std::memory_order_relaxed);
    const double fadeSeconds = quillfen::unitOf(kParameterTable[kFade], live(kFade)) / 1000;
    fadeStep.store(fadeSeconds > 0.0 ? float(1.0 / (fadeSeconds * rateNow)) : 0.0f,
                   std::memory_order_relaxed);
}

void Quillfen::setSampleRate(float sampleRate) {
    if (!(sampleRate > 0.0f)) return;
    rate.store(sampleRate, std::memory_order_relaxed);
    const size_t second = size_t(std::ceil(sampleRate));
    if (second > delayLine.size()) {
        delayLine.assign(second, 0.0f);
        writeIndex = 0;
    }
    updateListening();
    valuesVersion.fetch_add(1, std::memory_order_release);
}

OSStatus Quillfen::RestoreState(CFPropertyListRef plist) {
    // Checked first, so that a state refused leaves every value as it was.
    if (!plist || CFGetTypeID(plist) != CFDictionaryGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    float before[kNumParams];
    for (int32_t i = kNumClassicParams; i < kNumParams; ++i) {
        before[i] = getParameter(i);
        setParameter(i, kParameterTable[size_t(i)].defaultValue);
    }
    const OSStatus status = AudioEffectX::RestoreState(plist);
    if (status != noErr)
        for (int32_t i = kNumClassicParams; i < kNumParams; ++i)
            setParameter(i, before[i]);
    return status;
}

void Quillfen::processReplacing(float** inputs, float** outputs, SInt32 sampleFrames) {
    if (sampleFrames <= 0) return;
    double tempo = quillfen::kDefaultTempo;
    if (kParameterTable[kSync].wordIndex(liveValue[kSync].load(std::memory_order_relaxed)) > 0) {
        tempo = hostTempo();
        lastTempo.store(tempo, std::memory_order_relaxed);
    }
    // Unchanged values give the same block values: they are taken again only after a change.
    if (const uint64_t version = valuesVersion.load(std::memory_order_acquire);
        version != heldVersion || tempo != heldTempo) {
        heldValues = blockValues(tempo);
        heldVersion = version;
        heldTempo = tempo;
    }
    const quillfen::dsp::BlockValues& v = heldValues;
    quillfen::dsp::LoopState st{holdCount,  writeIndex,    {filterStage1, filterStage2},
                                targetGain, wetGain,       false,
                                0.0f,       detectedLevel, dryGain};
    quillfen::dsp::processBlock(v, delayLine.data(), st, inputs[0], inputs[1], outputs[0],
                                outputs[1], sampleFrames, keyInputs[0], keyInputs[1]);
    // Back field by field, each from the loop's own 4-byte store of it: read as volatile, so
    // that the compiler does not copy neighbouring fields in one wider load, which the store
    // buffer cannot forward from them (a stall of a dozen cycles or more in every block).
    const volatile quillfen::dsp::LoopState& done = st;
    holdCount = done.hold;
    writeIndex = done.index;
    filterStage1 = done.filter.s1;
    filterStage2 = done.filter.s2;
    targetGain = done.target;
    wetGain = done.gain;
    detectedLevel = done.detected;
    dryGain = done.dry;

    activityHeld.store(st.heldInBlock, std::memory_order_relaxed);
    activityHoldsAtEnd.store(v.rule.holds(st.hold), std::memory_order_relaxed);
    activityPeak.store(st.peak, std::memory_order_relaxed);
    activityWetGain.store(st.gain, std::memory_order_relaxed);
    if (st.heldInBlock) activityHeldSinceTake.store(true, std::memory_order_relaxed);
    if (st.peak > activityPeakSinceTake.load(std::memory_order_relaxed))
        activityPeakSinceTake.store(st.peak, std::memory_order_relaxed);
    activityFresh.store(true, std::memory_order_relaxed);
}

// ---- tail ----

SInt32 Quillfen::getGetTailSize() {
    // Longest tail reported: 30 s at the rate in use. With feedback 1 the line never decays,
    // and a host keeps rendering for the tail it is told; 30 s is longer than any echo a
    // listener follows.
    const int32_t longest = int32_t(30.0f * rate.load(std::memory_order_relaxed));
    const quillfen::FilterResponse filter(
        cutoff.load(std::memory_order_relaxed), resonance.load(std::memory_order_relaxed),
        liveValue[kFilterType].load(std::memory_order_relaxed) >= 0.5f);
    return quillfen::dsp::tailFrames(blockValues(lastTempo.load(std::memory_order_relaxed)), filter,
                                     longest);
}

quillfen::TriggerActivity Quillfen::takeTriggerActivity() {
    const float wetGain = activityWetGain.load(std::memory_order_relaxed);
    if (!activityFresh.exchange(false, std::memory_order_relaxed))
        return {false, false, activityPeak.load(std::memory_order_relaxed), wetGain};
    return {activityHeldSinceTake.exchange(false, std::memory_order_relaxed),
            activityHoldsAtEnd.load(std::memory_order_relaxed),
            activityPeakSinceTake.exchange(0.0f, std::memory_order_relaxed), wetGain};
}

void Quillfen::readTriggerActivity(quillfen::TriggerActivity& activity) const {
    activity.heldInBlock = activityHeld.load(std::memory_order_relaxed);
    activity.holdsAtEnd = activityHoldsAtEnd.load(std::memory_order_relaxed);
    activity.peak = activityPeak.load(std::memory_order_relaxed);
    activity.wetGain = activityWetGain.load(std::memory_order_relaxed);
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
