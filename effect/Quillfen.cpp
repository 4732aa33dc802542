/*
 * Implements the delay effect's host-facing side: parameter and program storage, identity strings,
 * and the block loop that hands the DSP its values and state. setParameter keeps a parameter in
 * step in four places: the current program, liveValue for the audio thread, the host's parameter
 * store and the open editor. Cutoff and resonance are also kept as derived filter values.
 * processReplacing rebuilds its block values only after valuesVersion or the tempo changes, runs
 * processBlock on a local copy of the loop state, copies that state back, and then publishes
 * trigger activity through relaxed atomics that the editor side reads. process adds the effect's
 * output to what the output buffers already held.
 */
#include "effect/Quillfen.h"
#include "QuillfenIdentity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Every value setParameter stores passes through here, so stored values lie in 0 … 1.
float limitToUnit(float value) {
    if (value > 1.0f) return 1.0f;
    if (!(value >= 0.0f)) return 0.0f; // below 0, or not a number
    return value;
}

void copyText(char* dest, const char* text) {
    std::strcpy(dest, text);
}

// The getters below answer a fixed default for other indices instead of reading the table.
bool validIndex(SInt32 index) {
    return index >= 0 && index < kNumParams;
}

} // namespace

// A program starts at every parameter's table default and is named "Init"; the effect renames its
// programs afterwards.
Program::Program() {
    for (int32_t i = 0; i < kNumParams; ++i)
        value[i].store(kParameterTable[size_t(i)].defaultValue, std::memory_order_relaxed);
    copyText(name, "Init");
}

// Cutoff starts at 0.99 and resonance at 0 until setProgram below derives both from program
// values. The delay line starts at kDelayLineLength zero samples.
Quillfen::Quillfen(ComponentInstanceRecord* instance)
    : AudioEffectX(instance, kNumPrograms, kNumParams), vu(0.0f),
      delayLine(size_t(kDelayLineLength), 0.0f), holdCount(0), writeIndex(0), cutoff(0.99f),
      resonance(0.0f), filterStage1(0.0f), filterStage2(0.0f), targetGain(0.0f), wetGain(0.0f) {
    for (int32_t i = 0; i < kNumParams; ++i)
        liveValue[i].store(kParameterTable[size_t(i)].defaultValue, std::memory_order_relaxed);
    // suspend clears the line and sets writeIndex to 0.
    suspend();

    numOutputs = 2;
    monoCapable = 1;
    numInputs = 2;
    setKeyInputs(2); // the trigger may listen to another track (listen "key")
    componentVersion = quillfen::identity::kComponentVersion;
    editorView = {quillfen::identity::kEditorType, quillfen::identity::kEditorSubtype,
                  quillfen::identity::kManufacturer, 0, 0};

    // Names use two digits, as in "Init Preset 07", and snprintf cuts them at the name field's
    // size.
    for (int32_t i = 0; i < kNumPrograms; ++i)
        std::snprintf(programs[i].name, sizeof programs[i].name, "Init Preset %02d", int(i));

    curProgram = 0;
    // curProgram is set first, so setProgram's setParameter calls read and write program 0 while
    // they fill liveValue, the filter values and the host's store.
    setProgram(0);
}

Quillfen::~Quillfen() = default;

// ---- parameters and programs ----

void Quillfen::setParameter(SInt32 index, float value) {
    if (!validIndex(index)) return;
    // Values are clamped before any store, so the filter derivations also see 0 … 1.
    value = limitToUnit(value);
    if (index == kFilterCutoff)
        cutoff.store(quillfen::filterCoefficient(value), std::memory_order_relaxed);
    else if (index == kFilterReso)
        resonance.store(quillfen::filterResonance(value), std::memory_order_relaxed);
    // The current program keeps the value, so returning to that program restores it.
    programs[curProgram.load(std::memory_order_relaxed)].value[index].store(
        value, std::memory_order_relaxed);
    liveValue[index].store(value, std::memory_order_relaxed);
    // The counter is bumped after the stores with release order. processReplacing loads it with
    // acquire, so it sees the new values when it rebuilds.
    valuesVersion.fetch_add(1, std::memory_order_release);
    AUBase::SetParameter(AudioUnitParameterID(index), kAudioUnitScope_Global, 0, value, 0);
    // Nothing is sent when no editor is open.
    if (EditorUse e(*this); e) e->setParameter(index, value);
}

float Quillfen::getParameter(SInt32 index) {
    // Reads the live value rather than the program's; invalid indices read 0.
    return validIndex(index) ? liveValue[index].load(std::memory_order_relaxed) : 0.0f;
}

void Quillfen::getParameterName(SInt32 index, char* text) {
    copyText(text, validIndex(index) ? kParameterTable[size_t(index)].name : "reserved");
}

float Quillfen::getDefaultValue(SInt32 index) {
    // Returns the table's hostDefault, a field separate from the defaultValue that programs start
    // at; invalid indices get 0.5.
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
    // Word parameters show their word, ranged ones their value in units with one decimal, and the
    // rest the raw 0 … 1 value.
    if (info.words())
        copyText(text, info.word(info.wordIndex(value)));
    else if (info.ranged())
        std::snprintf(text, 9, "%.1f", quillfen::unitOf(info, value)); // at most "20000.0"
    else
        std::snprintf(text, 9, "%f", double(value)); // 0 … 1: at most "1.000000"
}

void Quillfen::setProgram(SInt32 program) {
    if (program < 0 || program >= kNumPrograms) return;
    // Each setParameter call below writes the program's own value back into it while updating the
    // live values and the editor.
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
    // A longer name is cut at the field's size.
    std::snprintf(program.name, sizeof program.name, "%s", name);
    if (EditorUse e(*this); e) e->update();
}

bool Quillfen::getProgramNameIndexed(SInt32, SInt32 index, char* text) {
    // Any program can be named by index without switching to it; an out-of-range index returns
    // false.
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
    // Only the mono and stereo in-to-out layouts are claimed; any other text, or null, gets −1.
    if (text && (std::strcmp(text, "1in1out") == 0 || std::strcmp(text, "2in2out") == 0)) return 1;
    return -1;
}

float Quillfen::getVu() {
    // Reads vu and zeroes it in one atomic step, so a stored level is returned once.
    return vu.exchange(0.0f, std::memory_order_relaxed);
}

bool Quillfen::getOutputProperties(SInt32 index, VstPinProperties* properties) {
    // Only outputs 0 and 1 exist, labelled "VDQF 1" and "VDQF 2".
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

// Resets the loop state and every published activity value, so the editor reads a quiet trigger
// afterwards.
void Quillfen::clearState() {
    clearLine();
    holdCount = 0;
    filterStage1 = 0.0f;
    filterStage2 = 0.0f;
    targetGain = 0.0f;
    wetGain = 0.0f;
    detectedLevel = 0.0f;
    // The dry gain restarts at full, while both wet gains restart silent.
    dryGain = 1.0f;
    listening = {};
    activityHeld.store(false, std::memory_order_relaxed);
    activityHoldsAtEnd.store(false, std::memory_order_relaxed);
    activityPeak.store(0.0f, std::memory_order_relaxed);
    activityWetGain.store(0.0f, std::memory_order_relaxed);
    activityTempo.store(0.0f, std::memory_order_relaxed);
    activityFresh.store(false, std::memory_order_relaxed);
    activityHeldSinceTake.store(false, std::memory_order_relaxed);
    activityPeakSinceTake.store(0.0f, std::memory_order_relaxed);
}

double Quillfen::hostTempo() {
    const VstTimeInfo* time = getTimeInfo(kVstTempoValid);
    // If there is no answer, or the answer lacks the valid flag, the result is 0, meaning no host
    // tempo.
    return time && (time->flags & kVstTempoValid) ? quillfen::usableTempo(time->tempo) : 0.0;
}

// Takes a snapshot of each live value, together with the rate, the tempo and the line's current
// size.
quillfen::dsp::BlockValues Quillfen::blockValues(double tempo) const {
    quillfen::dsp::ParameterValues values;
    for (int32_t i = 0; i < kNumParams; ++i)
        values[size_t(i)] = liveValue[i].load(std::memory_order_relaxed);
    // The filter runs on the derived coefficient and resonance, which the derivation's own
    // limiting leaves as they are.
    values[kFilterCutoff] = cutoff.load(std::memory_order_relaxed);
    values[kFilterReso] = resonance.load(std::memory_order_relaxed);
    return quillfen::dsp::blockValues(
        values, {double(rate.load(std::memory_order_relaxed)), tempo, int32_t(delayLine.size())});
}

void Quillfen::setSampleRate(float sampleRate) {
    // Non-positive and NaN rates are ignored.
    if (!(sampleRate > 0.0f)) return;
    rate.store(sampleRate, std::memory_order_relaxed);
    // The line grows to at least one second at the new rate (48000 Hz needs 48000 samples). It
    // never shrinks, and growing it drops its contents.
    const size_t second = size_t(std::ceil(sampleRate));
    if (second > delayLine.size()) {
        delayLine.assign(second, 0.0f);
        writeIndex = 0;
    }
    // Block values depend on the rate, so a rate change counts as a value change for
    // processReplacing.
    valuesVersion.fetch_add(1, std::memory_order_release);
}

OSStatus Quillfen::RestoreState(CFPropertyListRef plist) {
    // Checked first, so that a state refused leaves every value as it was.
    if (!plist || CFGetTypeID(plist) != CFDictionaryGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    // Parameters from kNumClassicParams on are set to their defaults before the restore, and put
    // back as they were if the restore fails.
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
    // Empty and negative blocks do nothing, including the tempo query.
    if (sampleFrames <= 0) return;
    // The host's tempo is asked every block, so that the editor can show it whatever sync is.
    const double heard = hostTempo();
    // The DSP gets the default tempo unless sync chooses a note, and then the host's tempo where
    // the host gives one. lastTempo keeps that tempo for the tail length.
    double tempo = quillfen::kDefaultTempo;
    if (kParameterTable[kSync].wordIndex(liveValue[kSync].load(std::memory_order_relaxed)) > 0) {
        if (heard > 0.0) tempo = heard;
        lastTempo.store(tempo, std::memory_order_relaxed);
    }
    // Unchanged values give the same block values: they are taken again only after a change.
    if (const uint64_t version = valuesVersion.load(std::memory_order_acquire);
        version != heldVersion || tempo != heldTempo) {
        // A tempo change alone also forces a rebuild, since synced lengths depend on it.
        heldValues = blockValues(tempo);
        heldVersion = version;
        heldTempo = tempo;
    }
    const quillfen::dsp::BlockValues& v = heldValues;
    // heldInBlock starts false and peak starts at 0, so both report this block alone.
    quillfen::dsp::LoopState st{holdCount,  writeIndex,    {filterStage1, filterStage2},
                                targetGain, wetGain,       false,
                                0.0f,       detectedLevel, dryGain,
                                listening};
    quillfen::dsp::processBlock(v, delayLine.data(), st, inputs[0], inputs[1], outputs[0],
                                outputs[1], sampleFrames, keyInputs[0], keyInputs[1]);
    // Back field by field: volatile keeps each a load of its own (see bench/README.md).
    const volatile quillfen::dsp::LoopState& done = st;
    holdCount = done.hold;
    writeIndex = done.index;
    filterStage1 = done.filter.s1;
    filterStage2 = done.filter.s2;
    targetGain = done.target;
    wetGain = done.gain;
    detectedLevel = done.detected;
    dryGain = done.dry;
    listening.z1 = done.listening.z1;
    listening.z2 = done.listening.z2;

    // activityFresh is stored last, after the other activity values, and tells takeTriggerActivity
    // that a block has run since its last call.
    activityHeld.store(st.heldInBlock, std::memory_order_relaxed);
    activityHoldsAtEnd.store(v.rule.holds(st.hold), std::memory_order_relaxed);
    activityPeak.store(st.peak, std::memory_order_relaxed);
    activityWetGain.store(st.gain, std::memory_order_relaxed);
    // The heard tempo is published even when sync is off and the DSP used the default; 0 means
    // none.
    activityTempo.store(float(heard), std::memory_order_relaxed);
    // These two gather across blocks: held stays true and the peak keeps its highest value until
    // takeTriggerActivity resets them.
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
    // The tail comes from the current block values at the tempo last used with sync on, a filter
    // built from the derived coefficient and resonance, and longest as the limit.
    const quillfen::FilterResponse filter(
        cutoff.load(std::memory_order_relaxed), resonance.load(std::memory_order_relaxed),
        liveValue[kFilterType].load(std::memory_order_relaxed) >= 0.5f);
    return quillfen::dsp::tailFrames(blockValues(lastTempo.load(std::memory_order_relaxed)), filter,
                                     longest);
}

quillfen::TriggerActivity Quillfen::takeTriggerActivity() {
    const float wetGain = activityWetGain.load(std::memory_order_relaxed);
    const float tempo = activityTempo.load(std::memory_order_relaxed);
    // With no block since the last take, the result has no hold and the last block's peak.
    // Otherwise it has the hold and the highest peak since the last take, and both are reset. Wet
    // gain and tempo are always the last block's.
    if (!activityFresh.exchange(false, std::memory_order_relaxed))
        return {false, false, activityPeak.load(std::memory_order_relaxed), wetGain, tempo};
    return {activityHeldSinceTake.exchange(false, std::memory_order_relaxed),
            activityHoldsAtEnd.load(std::memory_order_relaxed),
            activityPeakSinceTake.exchange(0.0f, std::memory_order_relaxed), wetGain, tempo};
}

void Quillfen::readTriggerActivity(quillfen::TriggerActivity& activity) const {
    // Reads the last block's values and, unlike takeTriggerActivity, resets nothing.
    activity.heldInBlock = activityHeld.load(std::memory_order_relaxed);
    activity.holdsAtEnd = activityHoldsAtEnd.load(std::memory_order_relaxed);
    activity.peak = activityPeak.load(std::memory_order_relaxed);
    activity.wetGain = activityWetGain.load(std::memory_order_relaxed);
    activity.tempo = activityTempo.load(std::memory_order_relaxed);
}

// Saves what the output buffers hold, lets processReplacing overwrite them, and then adds the
// saved samples back.
void Quillfen::process(float** inputs, float** outputs, SInt32 sampleFrames) {
    if (sampleFrames <= 0) {
        // processReplacing returns at once for non-positive counts, so nothing is copied.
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
