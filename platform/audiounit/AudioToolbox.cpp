/*
 * Client-side entry points of the unit interface. Each entry packs its arguments with
 * componentcall::make and sends them through CallComponentDispatch under its selector; view
 * requests go the same way to the view component. Helpers built on these entries give the
 * canonical float format and a render caller that uses the unit's fast-dispatch function when the
 * unit offers one. Others wire an effect's main and key inputs, and turn a unit's ClassInfo state
 * into property-list XML and back.
 */
#include "platform/audiounit/AudioToolbox.h"
#include "platform/audiounit/AudioUnitCarbonView.h"
#include "platform/corefoundation/CFPropertyList.h"

using componentcall::make;

// Non-interleaved data gives each channel its own buffer, so mBytesPerFrame and mBytesPerPacket
// count one 4-byte sample. For example, (48000, 2) describes two mono float buffers at 48 kHz.
AudioStreamBasicDescription CanonicalStreamFormat(Float64 sampleRate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = sampleRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    f.mBytesPerPacket = 4;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

bool IsCanonicalStreamFormat(const AudioStreamBasicDescription& f) {
    constexpr UInt32 kRequired =
        kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    // The non-mixable flag is masked off, so a format that differs only there still counts; every
    // other flag must match exactly. A NaN sample rate fails the greater-than test and is refused,
    // as are zero, negative and very large rates.
    return f.mFormatID == kAudioFormatLinearPCM &&
           (f.mFormatFlags & ~kAudioFormatFlagIsNonMixable) == kRequired &&
           f.mBytesPerPacket == 4 && f.mFramesPerPacket == 1 && f.mBytesPerFrame == 4 &&
           f.mBitsPerChannel == 32 && f.mChannelsPerFrame >= 1 && f.mSampleRate > 0.0 &&
           f.mSampleRate < 1e7;
}

namespace {
// The argument types are deduced at each call site, so every entry below must pass values of
// exactly the types the component's dispatcher unpacks for that selector.
template <class... Args> OSStatus call(AudioUnit unit, SInt16 what, Args... args) {
    auto params = make(what, args...);
    return CallComponentDispatch(unit, &params);
}
} // namespace

OSStatus AudioUnitInitialize(AudioUnit unit) {
    return call(unit, kAudioUnitInitializeSelect);
}

OSStatus AudioUnitUninitialize(AudioUnit unit) {
    return call(unit, kAudioUnitUninitializeSelect);
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize,
                                  Boolean* outWritable) {
    return call(unit, kAudioUnitGetPropertyInfoSelect, id, scope, element, outDataSize,
                outWritable);
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* outData, UInt32* ioDataSize) {
    return call(unit, kAudioUnitGetPropertySelect, id, scope, element, outData, ioDataSize);
}

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* inData, UInt32 inDataSize) {
    return call(unit, kAudioUnitSetPropertySelect, id, scope, element, inData, inDataSize);
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue) {
    return call(unit, kAudioUnitGetParameterSelect, id, scope, element, outValue);
}

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value,
                               UInt32 bufferOffsetInFrames) {
    return call(unit, kAudioUnitSetParameterSelect, id, scope, element, value,
                bufferOffsetInFrames);
}

OSStatus AudioUnitScheduleParameters(AudioUnit unit, const AudioUnitParameterEvent* events,
                                     UInt32 numEvents) {
    return call(unit, kAudioUnitScheduleParametersSelect, events, numEvents);
}

OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                         UInt32 inNumberFrames, AudioBufferList* ioData) {
    // The flush object lives across the whole dispatched render, so it covers all processing the
    // unit does within this call.
    ScopedDenormalFlush flush;
    return call(unit, kAudioUnitRenderSelect, ioActionFlags, inTimeStamp, inOutputBusNumber,
                inNumberFrames, ioData);
}

namespace {
// Serves as the fallback AudioUnitRenderProc; here self is the unit handle, not instance storage.
OSStatus renderThroughToolbox(void* unit, AudioUnitRenderActionFlags* flags,
                              const AudioTimeStamp* timeStamp, UInt32 outputBus, UInt32 frames,
                              AudioBufferList* ioData) {
    return AudioUnitRender(static_cast<AudioUnit>(unit), flags, timeStamp, outputBus, frames,
                           ioData);
}
} // namespace

// The caller starts on the fallback, so a null unit, a failed property query or a wrong size still
// renders through the dispatcher. It switches to the unit's function only when a non-null proc of
// exactly pointer size comes back and the instance has storage; then self is that storage, as the
// fast-dispatch contract requires.
UnitRenderCall::UnitRenderCall(AudioUnit unit) : mProc(&renderThroughToolbox), mSelf(unit) {
    AudioUnitRenderProc proc = nullptr;
    UInt32 size = sizeof proc;
    if (unit &&
        AudioUnitGetProperty(unit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                             AudioUnitElement(kAudioUnitRenderSelect), &proc, &size) == noErr &&
        size == sizeof proc && proc) {
        if (void* storage = GetComponentInstanceStorage(unit)) {
            mProc = proc;
            mSelf = storage;
        }
    }
}

// The call is fast exactly when the constructor replaced the fallback proc.
bool UnitRenderCall::isFast() const {
    return mProc != &renderThroughToolbox;
}

OSStatus AudioUnitCarbonViewCreate(AudioUnitCarbonView view, AudioUnit unit, WindowRef window,
                                   ControlRef parentControl, const Float32Point* location,
                                   const Float32Point* size, ControlRef* outControl) {
    return call(view, kAudioUnitCarbonViewCreateSelect, unit, window, parentControl, location, size,
                outControl);
}

OSStatus AudioUnitCarbonViewSetEventListener(AudioUnitCarbonView view,
                                             AudioUnitCarbonViewEventListener listener,
                                             void* userData) {
    return call(view, kAudioUnitCarbonViewSetEventListenerSelect, listener, userData);
}

OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element) {
    return call(unit, kAudioUnitResetSelect, scope, element);
}

// Input 0, output 0, the slice size and the input 0 callback are set in that order. The chain
// stops at the first nonzero status and returns it. The same callback feeds the main bus and the
// key bus, and it receives the bus number to tell them apart.
OSStatus ConnectEffectUnit(AudioUnit unit, Float64 sampleRate, UInt32 inChannels,
                           UInt32 outChannels, UInt32 keyChannels, UInt32 maxFrames,
                           const AURenderCallbackStruct& source) {
    const auto in = CanonicalStreamFormat(sampleRate, inChannels);
    const auto out = CanonicalStreamFormat(sampleRate, outChannels);
    OSStatus status;
    if ((status = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input,
                                       0, &in, sizeof in)) ||
        (status = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat,
                                       kAudioUnitScope_Output, 0, &out, sizeof out)) ||
        (status = AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                       kAudioUnitScope_Global, 0, &maxFrames, sizeof maxFrames)) ||
        (status = AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback,
                                       kAudioUnitScope_Input, 0, &source, sizeof source)))
        return status;
    if (keyChannels == 0) {
        // A unit without a key bus refuses; one with it (set up with a key before) hears none.
        const AURenderCallbackStruct none{nullptr, nullptr};
        // The status is ignored on purpose, since refusal by a unit without bus 1 is expected
        // here.
        AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 1,
                             &none, sizeof none);
        return noErr;
    }
    const auto key = CanonicalStreamFormat(sampleRate, keyChannels);
    if ((status = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input,
                                       1, &key, sizeof key)))
        return status;
    return AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
                                1, &source, sizeof source);
}

// The caller owns the returned XML data and must release it. Nullptr comes back when the state
// cannot be read or the unit returns none.
CFDataRef CopyUnitStateXML(AudioUnit unit) {
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                             &size) != noErr ||
        !state)
        return nullptr;
    CFDataRef xml =
        CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    CFRelease(state);
    return xml;
}

// The bytes are copied into CFData and parsed as an immutable property list. The address of the
// list reference, with pointer size, is handed to ClassInfo. Unparseable bytes return
// kAudioUnitErr_InvalidPropertyValue without touching the unit.
OSStatus RestoreUnitStateData(AudioUnit unit, const UInt8* bytes, CFIndex length) {
    CFDataRef data = CFDataCreate(nullptr, bytes, length);
    if (!data) return kAudioUnitErr_InvalidPropertyValue;
    CFPropertyListRef state =
        CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(data);
    if (!state) return kAudioUnitErr_InvalidPropertyValue;
    const OSStatus status = AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo,
                                                 kAudioUnitScope_Global, 0, &state, sizeof state);
    CFRelease(state);
    return status;
}
