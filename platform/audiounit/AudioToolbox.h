// The calls a host makes on an Audio Unit instance. Each sends one request to the unit's
// component entry and returns its status. Threads: AudioUnitRender on the host's render
// thread; the others on the host's control threads.
#pragma once

#include "platform/audiounit/AUComponent.h"
#include "platform/corefoundation/CFData.h"

#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

OSStatus AudioUnitInitialize(AudioUnit unit);
OSStatus AudioUnitUninitialize(AudioUnit unit);
OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize,
                                  Boolean* outWritable);
OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* outData, UInt32* ioDataSize);
OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* inData, UInt32 inDataSize);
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

// A unit's saved state (kAudioUnitProperty_ClassInfo) as the text of an XML property list,
// the form of an .aupreset file, or null when the unit gives none; the caller releases it. And
// back: a property list's bytes (XML or binary) handed to the unit as its state; bytes that
// are no property list change nothing and return kAudioUnitErr_InvalidPropertyValue, and a
// list the unit refuses returns the unit's status. Not platform calls: how the plug-in formats
// carry the state the command's presets hold.
CFDataRef CopyUnitStateXML(AudioUnit unit);
OSStatus RestoreUnitStateData(AudioUnit unit, const UInt8* bytes, CFIndex length);

// A unit's render call for a host that renders often: the function the unit hands out as
// kAudioUnitProperty_FastDispatch, called with the instance's storage, or AudioUnitRender when
// the unit hands out none. Either answers alike. Not a platform call: what the command's host
// and the LV2 wrapper share. Taken once the unit is open; valid while it stays open.
class UnitRenderCall {
public:
    explicit UnitRenderCall(AudioUnit unit = nullptr);
    OSStatus operator()(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                        UInt32 outputBus, UInt32 frames, AudioBufferList* ioData) const {
        return mProc(mSelf, flags, timeStamp, outputBus, frames, ioData);
    }
    bool isFast() const; // whether the unit's own function is called

private:
    AudioUnitRenderProc mProc;
    void* mSelf;
};

// Sets flush-to-zero and denormals-are-zero for its lifetime and restores the previous mode.
// Inline: every render call makes one. A host that runs its audio threads with the flags
// already set (many do) pays for the read alone: setting the control register and putting it
// back cost about two thirds as much again.
class ScopedDenormalFlush {
public:
    ScopedDenormalFlush() {
#if defined(__x86_64__) || defined(__i386__)
        mSaved = _mm_getcsr();
        const auto flushing = UInt32(mSaved) | 0x8040; // FTZ (bit 15) and DAZ (bit 6)
        mChanged = flushing != mSaved;
        if (mChanged) _mm_setcsr(flushing);
#elif defined(__aarch64__)
        uint64_t fpcr;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
        mSaved = fpcr;
        fpcr |= (1ull << 24); // FZ
        mChanged = fpcr != mSaved;
        if (mChanged) __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
    }
    ~ScopedDenormalFlush() {
        if (!mChanged) return;
#if defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(UInt32(mSaved));
#elif defined(__aarch64__)
        uint64_t fpcr = mSaved;
        __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
    }
    ScopedDenormalFlush(const ScopedDenormalFlush&) = delete;
    ScopedDenormalFlush& operator=(const ScopedDenormalFlush&) = delete;

private:
    uintptr_t mSaved = 0;
    bool mChanged = false;
};
