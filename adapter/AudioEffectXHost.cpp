// Host identification and the host services of the effect base.
#include "adapter/AudioEffectX.h"
#include "platform/corefoundation/CoreFoundation.h"
#include "platform/vstgui/vstgui.h"

#include <cstring>

void AudioEffectX::getHost(char** identifier, char** version) {
    *identifier = nullptr;
    *version = nullptr;
    // Cleared first, so that a failed conversion never leaves an earlier host's text behind.
    bundleSTR[0] = 0;
    versionSTR[0] = 0;
    // The main bundle is the host application that loaded the unit.
    CFBundleRef main = CFBundleGetMainBundle();
    if (!main) return;
    CFStringRef id = CFBundleGetIdentifier(main);
    // 255 leaves the buffer's last byte as terminator; an identifier that does not fit or lacks
    // Mac Roman characters leaves identifier null.
    if (!id || !CFStringGetCString(id, bundleSTR, 255, kCFStringEncodingMacRoman)) return;
    *identifier = bundleSTR;
    CFTypeRef v = CFBundleGetValueForInfoDictionaryKey(main, kCFBundleVersionKey);
    // Only a string version is accepted; without one, identifier is still set and version stays
    // null.
    if (!v || CFGetTypeID(v) != CFStringGetTypeID() ||
        !CFStringGetCString(CFStringRef(v), versionSTR, 255, kCFStringEncodingMacRoman))
        return;
    *version = versionSTR;
}

void AudioEffectX::identifyHost() {
    char* identifier = nullptr;
    char* version = nullptr;
    getHost(&identifier, &version);
    if (!identifier) return;
    // The identifier must match exactly, while the version is matched by prefix, so "4.12" counts
    // as 4.1 too.
    if (std::strcmp(identifier, "com.motu.DigitalPerformer") == 0) {
        if (version && std::strncmp(version, "4.1", 3) == 0) hostIsDP41 = 1;
        return;
    }
    // Logic is found by substring, and only versions beginning "6." count.
    if (std::strstr(identifier, "emagic.Logic") && version && std::strncmp(version, "6.", 2) == 0)
        hostIsLogic6 = 1;
}

SInt32 AudioEffectX::canHostDo(char* text) {
    // Only these two texts get 1; null or anything else gets 0.
    return text && (std::strcmp(text, "openFileSelector") == 0 ||
                    std::strcmp(text, "sizeWindow") == 0)
               ? 1
               : 0;
}

VstTimeInfo* AudioEffectX::getTimeInfo(SInt32) {
    const HostCallbackInfo& callbacks = GetHostCallbackInfo();
    if (!callbacks.beatAndTempoProc) return nullptr;
    Float64 beat = 0.0, tempo = 0.0;
    if (callbacks.beatAndTempoProc(callbacks.hostUserData, &beat, &tempo) != noErr) return nullptr;
    info.ppqPos = beat;
    info.tempo = tempo;
    // The filter is not consulted; only the beat and tempo fields are set, the rest of info keeps
    // what it held.
    info.flags = kVstPpqPosValid | kVstTempoValid;
    return &info;
}

SInt32 AudioEffectX::sizeWindow(SInt32 width, SInt32 height) {
    // Plain getEditor with no EditorUse, so this is only for the editor thread.
    AEffEditor* e = getEditor();
    return e ? e->sizeWindow(width, height) : 0;
}

SInt32 AudioEffectX::openFileSelector(VstFileSelect* request) {
    // Deleted before the new selector replaces it; the answer is always 1.
    delete fileSelector; // an earlier selector that was never closed
    fileSelector = new CFileSelector(this);
    fileSelector->run(request);
    return 1;
}

SInt32 AudioEffectX::closeFileSelector(VstFileSelect*) {
    delete fileSelector;
    fileSelector = nullptr;
    return 0;
}

bool AudioEffectX::ioChanged() {
    // The latency is the host's to read; tell its listeners that it may have changed.
    PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    return true;
}

bool AudioEffectX::BusCountWritable(AudioUnitScope) {
    return false;
}

OSStatus AudioEffectX::SetBusCount(AudioUnitScope scope, UInt32 count) {
    // The bus count changes only while the unit is uninitialized.
    if (IsInitialized()) return kAudioUnitErr_Initialized;
    return AUBase::SetBusCount(scope, count);
}

int AudioEffectX::GetNumCustomUIComponents() {
    // An effect that leaves editorView's type at 0 offers no custom view.
    return editorView.componentType ? 1 : 0;
}

void AudioEffectX::GetUIComponentDescs(ComponentDescription* descs) {
    if (descs && editorView.componentType) descs[0] = editorView;
}
