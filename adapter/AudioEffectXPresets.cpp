// Factory presets (the effect's programs) and the saved state, with the effect's own chunk
// under "apVSTData".
#include "adapter/AudioEffectX.h"
#include "platform/corefoundation/CoreFoundation.h"

OSStatus AudioEffectX::GetPresets(CFArrayRef* outData) const {
    if (numPrograms == 0) return kAudioUnitErr_InvalidProperty;
    if (!outData) return noErr;
    // The array holds the records' addresses, neither retained nor released: the records
    // belong to the effect and live as long as it does.
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, numPresets, nullptr);
    for (SInt32 i = 0; i < numPresets; ++i)
        CFArrayAppendValue(array, &presets[i]);
    *outData = array;
    return noErr;
}

OSStatus AudioEffectX::NewFactoryPresetSet(const AUPreset& preset) {
    SInt32 found = -1;
    for (SInt32 i = 0; i < numPresets && found < 0; ++i)
        if (presets[i].presetNumber == preset.presetNumber) found = i;
    if (found < 0) return kAudioUnitErr_InvalidPropertyValue;

    setProgram(found);
    curProgram = found;

    if (preset.presetName) {
        CFRetain(preset.presetName);
        if (presets[found].presetName) CFRelease(presets[found].presetName);
        presets[found].presetName = preset.presetName;
        // At most 22 characters; a name that does not fit, or holds characters Mac Roman lacks,
        // gives the effect the part before them.
        char name[23];
        CFStringGetCStringPrefix(preset.presetName, name, sizeof name, kCFStringEncodingMacRoman);
        setProgramName(name);
    }
    SetAFactoryPresetAsCurrent(presets[found]);
    announceTailTime();
    return noErr;
}

OSStatus AudioEffectX::SaveState(CFPropertyListRef* outData) {
    OSStatus status = AUBase::SaveState(outData);
    if (status != noErr) return status;
    void* chunk = nullptr;
    const SInt32 size = getChunk(&chunk, false);
    if (size > 0 && chunk) {
        CFDataRef data = CFDataCreate(nullptr, static_cast<const UInt8*>(chunk), size);
        CFDictionarySetValue((CFMutableDictionaryRef)*outData, CFSTR("apVSTData"), data);
        CFRelease(data);
    }
    return noErr;
}

OSStatus AudioEffectX::RestoreState(CFPropertyListRef plist) {
    if (!plist || CFGetTypeID(plist) != CFDictionaryGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    // A chunk is the whole state of an effect that takes chunks, but only once the state has
    // shown it is this component's. An effect whose getChunk answers 0 takes none: for it the
    // state is restored from "data" as if the chunk were absent.
    CFTypeRef chunk = CFDictionaryGetValue(CFDictionaryRef(plist), CFSTR("apVSTData"));
    void* ownChunk = nullptr;
    if (chunk && CFGetTypeID(chunk) == CFDataGetTypeID() && getChunk(&ownChunk, false) > 0) {
        if (OSStatus status = CheckStateIdentity(CFDictionaryRef(plist))) return status;
        setChunk(const_cast<UInt8*>(CFDataGetBytePtr(CFDataRef(chunk))),
                 SInt32(CFDataGetLength(CFDataRef(chunk))), false);
        announceTailTime();
        return noErr;
    }
    OSStatus status = AUBase::RestoreState(plist);
    if (status != noErr) return status;
    for (SInt32 i = 0; i < numParams; ++i) {
        AudioUnitParameterValue value = 0;
        if (AUBase::GetParameter(AudioUnitParameterID(i), kAudioUnitScope_Global, 0, value) ==
            noErr)
            setParameter(i, value);
    }
    announceTailTime();
    return noErr;
}
