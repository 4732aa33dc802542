// The base class of an Audio Unit: scopes and elements, the parameter store, stream formats,
// initialisation state, the render path with input pulls and scheduled parameter events,
// property dispatch with listeners, presets and saved state.
//
// Threads: Render, ProcessForScheduledParams and the slice hooks run on the host's render
// thread and allocate nothing; everything else runs on the host's control threads.
#pragma once

#include "platform/audiounit/AUElement.h"
#include "platform/audiounit/ComponentBase.h"
#include "platform/corefoundation/CFDictionary.h"

#include <atomic>
#include <vector>

typedef CFTypeRef CFPropertyListRef;
typedef const struct __CFArray* CFArrayRef;

class AUBase : public ComponentBase {
public:
    static constexpr UInt32 kDefaultMaxFramesPerSlice = 1156;
    static constexpr UInt32 kMaxScheduledEvents = 512;
    static constexpr UInt32 kMaxFramesPerSliceLimit = 1u << 20;

    AUBase(ComponentInstance instance, UInt32 numInputElements, UInt32 numOutputElements,
           UInt32 numGroupElements = 0);
    ~AUBase() override;

    // Creates the elements of every scope with their default stream formats.
    void CreateElements();

    // The component's request dispatch: decodes a request and calls the operation it names.
    static ComponentResult ComponentEntryDispatch(ComponentParameters* params, AUBase* unit);
    // The render request without the trip through the component entry, handed to hosts as
    // kAudioUnitProperty_FastDispatch: self is the instance's storage, the unit's own address
    // (the property is refused for a unit whose storage lies elsewhere).
    static OSStatus FastRender(void* self, AudioUnitRenderActionFlags* flags,
                               const AudioTimeStamp* timeStamp, UInt32 outputBus, UInt32 frames,
                               AudioBufferList* ioData);

    // Lifecycle.
    OSStatus DoInitialize();
    void DoCleanup();
    bool IsInitialized() const { return mInitialized.load(std::memory_order_relaxed); }
    virtual OSStatus Initialize() { return noErr; }
    virtual void Cleanup() {}
    virtual OSStatus Reset(AudioUnitScope scope, AudioUnitElement element);

    // Properties.
    virtual OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                             AudioUnitElement element, UInt32& outDataSize,
                                             Boolean& outWritable);
    virtual OSStatus DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement element, void* outData);
    virtual OSStatus DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement element, const void* inData,
                                         UInt32 inDataSize);
    // Hooks for properties the base does not know; they answer kAudioUnitErr_InvalidProperty.
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, UInt32& outDataSize,
                                     Boolean& outWritable);
    virtual OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, void* outData);
    virtual OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, const void* inData, UInt32 inDataSize);
    OSStatus AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                 void* refCon);
    OSStatus RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                    void* refCon, bool matchRefCon);
    // Tells the listeners of id that it changed. Control threads only: the listener list is
    // theirs, and a listener is the host's code, free to allocate or lock.
    void PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);
    // Tells the listeners of kAudioUnitProperty_LastRenderError of a change that a render made
    // since the last call. The dispatch calls it before every control request.
    void AnnounceRenderError();

    // Parameters: the store of the element named by scope and element.
    virtual OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                                  AudioUnitElement element, AudioUnitParameterValue& outValue);
    virtual OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                                  AudioUnitElement element, AudioUnitParameterValue value,
                                  UInt32 bufferOffsetInFrames);
    virtual OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                      AudioUnitParameterInfo& outInfo);
    OSStatus ScheduleParameter(const AudioUnitParameterEvent* events, UInt32 numEvents);

    // Rendering.
    OSStatus DoRender(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                      UInt32 outputBus, UInt32 frames, AudioBufferList& ioData);
    virtual OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                            UInt32 frames);
    bool HasScheduledEvents() const { return mNumEvents != 0; }
    // Cuts frames into slices at every event start and ramp end, applies the events to the
    // element stores for each slice and calls ProcessScheduledSlice per slice, in order.
    OSStatus ProcessForScheduledParams(UInt32 frames, void* userData);
    virtual OSStatus ProcessScheduledSlice(void* userData, UInt32 sliceStart, UInt32 sliceFrames,
                                           UInt32 totalFrames);

    // Stream formats.
    virtual bool StreamFormatWritable(AudioUnitScope scope, AudioUnitElement element) = 0;
    virtual OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                        const AudioStreamBasicDescription& previous,
                                        const AudioStreamBasicDescription& format);
    const AudioStreamBasicDescription& GetStreamFormat(AudioUnitScope scope,
                                                       AudioUnitElement element);
    UInt32 GetMaxFramesPerSlice() const { return mMaxFramesPerSlice; }

    // Answers of the standard properties.
    virtual UInt32 SupportedNumChannels(const AUChannelInfo** outInfo);
    virtual Float64 GetLatency() { return 0.0; }
    virtual Float64 GetTailTime() { return 0.0; }
    virtual bool SupportsTail() { return false; }
    virtual bool BusCountWritable(AudioUnitScope) { return false; }
    virtual OSStatus SetBusCount(AudioUnitScope scope, UInt32 count);
    virtual int GetNumCustomUIComponents() { return 0; }
    virtual void GetUIComponentDescs(ComponentDescription*) {}

    // Presets and state.
    virtual OSStatus GetPresets(CFArrayRef* outData) const;
    virtual OSStatus NewFactoryPresetSet(const AUPreset& newFactoryPreset);
    virtual OSStatus SaveState(CFPropertyListRef* outData);
    virtual OSStatus RestoreState(CFPropertyListRef plist);
    // The checks a state passes before anything is restored: no "part", "version" 0, and
    // "type", "subtype" and "manufacturer" this instance's codes; else
    // kAudioUnitErr_InvalidPropertyValue.
    OSStatus CheckStateIdentity(CFDictionaryRef state);
    // Makes preset the current one: the number and name are copied, the name retained.
    void SetAFactoryPresetAsCurrent(const AUPreset& preset);
    const AUPreset& GetCurrentPreset() const { return mCurrentPreset; }

    const HostCallbackInfo& GetHostCallbackInfo() const { return mHostCallbackInfo; }

    // Elements.
    AUScope& GetScope(AudioUnitScope scope); // raises kAudioUnitErr_InvalidScope
    AUElement* GetElement(AudioUnitScope scope, AudioUnitElement element);
    AUElement* SafeGetElement(AudioUnitScope scope, AudioUnitElement element);
    AUElement* Globals() { return mGlobalScope.GetElement(0); }
    AUInputElement* GetInput(AudioUnitElement element) {
        return static_cast<AUInputElement*>(mInputScope.GetElement(element));
    }
    AUOutputElement* GetOutput(AudioUnitElement element) {
        return static_cast<AUOutputElement*>(mOutputScope.GetElement(element));
    }
    AUIOElement* GetIOElement(AudioUnitScope scope, AudioUnitElement element);

private:
    void ReallocateBuffers();
    OSStatus SetRenderError(OSStatus status);

    struct Listener {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* refCon;
    };

    UInt32 mInitialNumInputs, mInitialNumOutputs, mInitialNumGroups;
    AUScope mGlobalScope, mInputScope, mOutputScope, mGroupScope;
    std::atomic<bool> mInitialized{false};
    bool mElementsCreated = false;
    UInt32 mMaxFramesPerSlice = kDefaultMaxFramesPerSlice;
    std::vector<AudioUnitParameterEvent> mEvents; // capacity kMaxScheduledEvents, never grown
    UInt32 mNumEvents = 0;
    std::vector<UInt32> mCuts; // scratch for slicing, sized at construction
    std::vector<Listener> mListeners;
    AUPreset mCurrentPreset;
    HostCallbackInfo mHostCallbackInfo{};
    std::atomic<OSStatus> mLastRenderError{noErr};
    std::atomic<bool> mRenderErrorChanged{false}; // set by the render thread, not yet announced
};
