// Restoring states built from fuzz bytes: keys the state format knows (and others) with values
// of every type. Whatever is accepted leaves every parameter within 0 … 1, and the state saved
// afterwards restores and saves again identically. Nothing may be left allocated.
#include "FuzzState.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <cstdlib>

namespace {

OSStatus restore(AudioUnit unit, CFPropertyListRef state) {
    return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                &state, sizeof state);
}

CFPropertyListRef save(AudioUnit unit) {
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                             &size) != noErr)
        std::abort();
    return state;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    AudioUnit unit = nullptr;
    if (OpenAComponent(FuzzComponent(), &unit) != noErr) std::abort();
    const CFIndex live = CFRuntimeLiveObjectCount();

    // Start from a valid state and let the input change keys, or build one from nothing.
    CFPropertyListRef saved = save(unit);
    CFMutableDictionaryRef state = fuzzstate::makeState(in, CFDictionaryRef(saved));
    CFRelease(saved);

    const OSStatus status = restore(unit, in.byte() & 0x40 ? CFPropertyListRef(CFSTR("x")) : state);
    for (AudioUnitParameterID id = 0; id < kNumParams; ++id) {
        AudioUnitParameterValue v = -1;
        if (AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v) != noErr) std::abort();
        if (!(v >= 0.0f && v <= 1.0f)) std::abort();
    }
    if (status == noErr) {
        CFPropertyListRef first = save(unit);
        if (restore(unit, first) != noErr) std::abort();
        CFPropertyListRef second = save(unit);
        if (!CFEqual(first, second)) std::abort();
        CFRelease(first);
        CFRelease(second);
    }
    CFRelease(state);
    // The unit keeps the name and element names it restored; closing it frees them.
    CloseComponent(unit);
    if (CFRuntimeLiveObjectCount() > live) std::abort();
    return 0;
}
