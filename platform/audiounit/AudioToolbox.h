// The calls a host makes on an Audio Unit instance. Each sends one request to the unit's
// component entry and returns its status. Threads: AudioUnitRender on the host's render
// thread; the others on the host's control threads.
#pragma once

#include "platform/audiounit/AUComponent.h"

OSStatus AudioUnitInitialize(AudioUnit unit);
OSStatus AudioUnitUninitialize(AudioUnit unit);
OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize,
                                  Boolean* outWritable);
OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* outData, UInt32* ioDataSize);
OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* inData, UInt32 inDataSize);
OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                      AudioUnitPropertyListenerProc proc, void* refCon);
OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc,
                                                     void* refCon);
OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue);
OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value,
                               UInt32 bufferOffsetInFrames);
// Events apply to the next render only; a ramp that goes on must be scheduled again with a
// negative start offset.
OSStatus AudioUnitScheduleParameters(AudioUnit unit, const AudioUnitParameterEvent* events,
                                     UInt32 numEvents);
// Renders frames into ioData. Buffers with null data pointers receive the unit's own buffers.
// Runs with denormals flushed to zero and restores the caller's floating-point mode.
OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                         UInt32 inNumberFrames, AudioBufferList* ioData);
OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element);

// The set-up a host gives an effect unit before initialising it, through the calls above:
// canonical formats at sampleRate on input bus 0 (inChannels) and on the output (outChannels),
// the largest slice, and source as the render callback of bus 0 and, with keyChannels > 0, of
// the key bus 1 in that many channels; with none, bus 1 is left without a source (a unit with
// a key bus hears silence). Returns the first refusal. Not a platform call: the sequence the
// command's host and the LV2 wrapper share.
OSStatus ConnectEffectUnit(AudioUnit unit, Float64 sampleRate, UInt32 inChannels,
                           UInt32 outChannels, UInt32 keyChannels, UInt32 maxFrames,
                           const AURenderCallbackStruct& source);

// Sets flush-to-zero and denormals-are-zero for its lifetime and restores the previous mode.
class ScopedDenormalFlush {
public:
    ScopedDenormalFlush();
    ~ScopedDenormalFlush();
    ScopedDenormalFlush(const ScopedDenormalFlush&) = delete;
    ScopedDenormalFlush& operator=(const ScopedDenormalFlush&) = delete;

private:
    uintptr_t mSaved;
    bool mChanged = false;
};
