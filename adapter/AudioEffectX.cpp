/*
 * Bridges a VST-style effect onto the Audio Unit base. The constructor builds the base's elements,
 * fills every field with its default, names the preset slots, seeds each parameter in the base's
 * global scope and then identifies the host. Most VST-style operations here are empty defaults for
 * the effect to override. The editor link follows an order: the editor thread attaches with
 * setEditor, other threads reach the editor only inside an EditorUse, and detachEditor clears the
 * pointer and then waits until no EditorUse is alive.
 */
#include "adapter/AudioEffectX.h"
#include "platform/vstgui/vstgui.h"

#include <algorithm>
#include <thread>

AudioEffectX::AudioEffectX(ComponentInstanceRecord* instance, SInt32 programs, SInt32 params)
    : AUBase(instance, 1, 1, 0) {
    // The elements are built before anything below writes parameters into the base's global scope.
    CreateElements();

    latency = 0.0;
    componentInstance = instance;
    numPrograms = programs;
    numParams = params;
    numOutputs = 2;
    monoCapable = 0;
    blockSize = 2048;
    fileSelector = nullptr;
    bypass = 0;
    editor = nullptr;
    curProgram = 0;
    numInputs = 2;
    numPresets = 0;
    hostIsDP41 = 0;
    hostIsLogic6 = 0;

    // Each slot carries its own number; only the first min(numPrograms, 128) get a name, so 200
    // programs still name 128 slots. numPresets is 0 here, which limits GetPresets and
    // NewFactoryPresetSet to no slots.
    for (SInt32 i = 0; i < kMaxPresets; ++i)
        presets[i] = AUPreset{i, nullptr};
    for (SInt32 i = 0; i < std::min(numPrograms, kMaxPresets); ++i)
        presets[i] = AUPreset{i, CFSTR("Default")};

    // Gives the base an entry for each effect parameter; RestoreState reads them back from there.
    for (SInt32 i = 0; i < numParams; ++i)
        AUBase::SetParameter(AudioUnitParameterID(i), kAudioUnitScope_Global, 0, 0.0f, 0);

    // Runs last, after both host flags were zeroed, because it only ever sets them to 1.
    identifyHost();
}

AudioEffectX::~AudioEffectX() {
    if (AEffEditor* e = getEditor()) e->effectGone();
    // Releases each slot's name, including names NewFactoryPresetSet retained in place of these.
    for (auto& preset : presets)
        if (preset.presetName) CFRelease(preset.presetName);
    delete fileSelector;
}

OSStatus AudioEffectX::Version() {
    return OSStatus(componentVersion);
}

// ---- VST-style defaults ----

void AudioEffectX::setProgram(SInt32 program) {
    curProgram = program;
}
SInt32 AudioEffectX::getProgram() {
    return curProgram;
}
void AudioEffectX::getProgramName(char*) {}
void AudioEffectX::setProgramName(char*) {}

bool AudioEffectX::getProgramNameIndexed(SInt32, SInt32 index, char* text) {
    if (index >= numPrograms) return false;
    // Reads another program's name by switching to it and back: index 3 while on 1 calls
    // setProgram(3), getProgramName, setProgram(1).
    SInt32 remembered = curProgram;
    setProgram(index);
    getProgramName(text);
    setProgram(remembered);
    return true;
}

void AudioEffectX::setParameter(SInt32, float) {}
float AudioEffectX::getParameter(SInt32) {
    return 0.0f;
}
float AudioEffectX::getDefaultValue(SInt32) {
    return 0.5f;
}
void AudioEffectX::getParameterLabel(SInt32, char*) {}
void AudioEffectX::getParameterDisplay(SInt32, char*) {}
void AudioEffectX::getParameterName(SInt32, char*) {}
SInt32 AudioEffectX::getChunk(void**, bool) {
    return 0;
}
SInt32 AudioEffectX::setChunk(void*, SInt32, bool) {
    return 0;
}
void AudioEffectX::suspend() {}
void AudioEffectX::resume() {}
void AudioEffectX::clearState() {}
SInt32 AudioEffectX::processEvents(VstEvents*) {
    return 1;
}

void AudioEffectX::detachEditor(AEffEditor* e) {
    AEffEditor* attached = e;
    // Clears the pointer only when e is the attached editor; another editor stays attached.
    editor.compare_exchange_strong(attached, nullptr, std::memory_order_seq_cst);
    // EditorUse counts itself before loading the pointer, so any thread that could have loaded e
    // is counted here; later ones load null.
    while (editorUsers.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

bool AudioEffectX::updateDisplay() {
    // Goes through EditorUse because this may run on any thread; false when no editor is attached.
    EditorUse e(*this);
    if (!e) return false;
    e->resume();
    return true;
}

SInt32 AudioEffectX::openWindow(VstWindow*) {
    return 1;
}
SInt32 AudioEffectX::closeWindow(VstWindow*) {
    return 1;
}
void AudioEffectX::masterIdle() {}
void AudioEffectX::setSampleRate(float) {}
SInt32 AudioEffectX::fxIdle() {
    return 1;
}
void AudioEffectX::setBlockSize(SInt32 size) {
    blockSize = size;
}
SInt32 AudioEffectX::getGetTailSize() {
    return 1;
}
// The component's version, unless the effect answers its own.
SInt32 AudioEffectX::getVendorVersion() {
    return SInt32(componentVersion);
}
SInt32 AudioEffectX::vendorSpecific(SInt32, SInt32, void*, float) {
    return 0;
}
SInt32 AudioEffectX::getIndexNumber(SInt32) {
    return 0;
}

Float64 AudioEffectX::outputSampleRate() {
    AUOutputElement* output = GetOutput(0);
    // Reading latency or formatting values before output element 0 exists throws
    // kAudioUnitErr_InvalidElement.
    if (!output) throw AUStatusException(kAudioUnitErr_InvalidElement);
    return output->GetStreamFormat().mSampleRate;
}

void AudioEffectX::setInitialDelay(SInt32 delay) {
    // Frames to seconds: 441 frames at 44100 Hz give 0.01.
    latency = Float64(delay) / outputSampleRate();
}
