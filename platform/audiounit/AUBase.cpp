/*
 * Implements the core of an Audio Unit: its scopes and elements, the initialisation state, the
 * render entry and the slicing of scheduled parameter events. A block's data moves in a fixed
 * order. ScheduleParameter queues events in the fixed-size mEvents. DoRender checks and binds the
 * caller's buffers and calls the subclass's Render, which may call ProcessForScheduledParams to
 * cut the block and run ProcessScheduledSlice once per slice. The queue is emptied after every
 * render. Render errors are stored in atomics on the render thread and announced later from a
 * control thread. CreateElements must run before the input, output and group scopes have elements.
 * DoInitialize sizes the buffers from mMaxFramesPerSlice.
 */
#include "platform/audiounit/AUBase.h"

#include <algorithm>
#include <cstring>

using componentcall::arg;

// Only the global scope gets its element here; the input, output and group scopes stay empty until
// CreateElements. The current preset starts as number -1, the form that DispatchSetProperty treats
// as a user preset.
AUBase::AUBase(ComponentInstance instance, UInt32 numInputElements, UInt32 numOutputElements,
               UInt32 numGroupElements)
    : ComponentBase(instance), mInitialNumInputs(numInputElements),
      mInitialNumOutputs(numOutputElements),
      mInitialNumGroups(numGroupElements), mCurrentPreset{-1, CFSTR("Untitled")} {
    mGlobalScope.Initialize(kAudioUnitScope_Global, 1);
    // Both vectors are sized once so the render thread never allocates. mCuts holds at most slice
    // 0, a start and an end for each of 512 events, and the closing frames entry: 1 + 2·512 + 1 =
    // 1026.
    mEvents.resize(kMaxScheduledEvents);
    mCuts.resize(2 * kMaxScheduledEvents + 2);
}

AUBase::~AUBase() {
    if (mCurrentPreset.presetName) CFRelease(mCurrentPreset.presetName);
}

void AUBase::CreateElements() {
    // Makes repeated calls harmless, so scopes that already hold elements are not initialised
    // again.
    if (mElementsCreated) return;
    mInputScope.Initialize(kAudioUnitScope_Input, mInitialNumInputs);
    mOutputScope.Initialize(kAudioUnitScope_Output, mInitialNumOutputs);
    mGroupScope.Initialize(kAudioUnitScope_Group, mInitialNumGroups);
    mElementsCreated = true;
}

AUScope& AUBase::GetScope(AudioUnitScope scope) {
    switch (scope) {
    case kAudioUnitScope_Global:
        return mGlobalScope;
    case kAudioUnitScope_Input:
        return mInputScope;
    case kAudioUnitScope_Output:
        return mOutputScope;
    case kAudioUnitScope_Group:
        return mGroupScope;
    default:
        // An unknown scope is reported by throwing, not by returning a status.
        throw AUStatusException(kAudioUnitErr_InvalidScope);
    }
}

AUElement* AUBase::GetElement(AudioUnitScope scope, AudioUnitElement element) {
    // Unlike GetScope, this returns null for a scope past Group (scopes are numbered Global 0,
    // Input 1, Output 2, Group 3), so callers such as ProcessForScheduledParams can skip a bad
    // event instead of throwing.
    if (scope > kAudioUnitScope_Group) return nullptr;
    return GetScope(scope).GetElement(element);
}

AUElement* AUBase::SafeGetElement(AudioUnitScope scope, AudioUnitElement element) {
    return GetScope(scope).SafeGetElement(element);
}

AUIOElement* AUBase::GetIOElement(AudioUnitScope scope, AudioUnitElement element) {
    switch (scope) {
    case kAudioUnitScope_Input:
        return GetInput(element);
    case kAudioUnitScope_Output:
    case kAudioUnitScope_Global: // the global scope's format is output element 0's
        return GetOutput(scope == kAudioUnitScope_Global ? 0 : element);
    default:
        return nullptr;
    }
}

const AudioStreamBasicDescription& AUBase::GetStreamFormat(AudioUnitScope scope,
                                                           AudioUnitElement element) {
    AUIOElement* io = GetIOElement(scope, element);
    if (!io) throw AUStatusException(kAudioUnitErr_InvalidElement);
    return io->GetStreamFormat();
}

// ---- lifecycle ----

OSStatus AUBase::DoInitialize() {
    // A second Initialize is a no-op success. Buffers are allocated only after the subclass's
    // Initialize succeeds, and the flag is set last, so a failure leaves the unit uninitialised.
    if (IsInitialized()) return noErr;
    OSStatus status = Initialize();
    if (status != noErr) return status;
    ReallocateBuffers();
    mInitialized.store(true, std::memory_order_relaxed);
    return noErr;
}

void AUBase::DoCleanup() {
    // The subclass's Cleanup runs only for an initialised unit, so it never sees an unmatched
    // call.
    if (!IsInitialized()) return;
    Cleanup();
    mInitialized.store(false, std::memory_order_relaxed);
}

OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement) {
    return noErr;
}

void AUBase::ReallocateBuffers() {
    // Every element's buffers are sized from mMaxFramesPerSlice. This is why DoRender refuses
    // larger blocks and why that property can only be set while the unit is uninitialised.
    for (UInt32 i = 0; i < mInputScope.GetNumberOfElements(); ++i)
        GetInput(i)->AllocateBuffers(mMaxFramesPerSlice);
    for (UInt32 i = 0; i < mOutputScope.GetNumberOfElements(); ++i)
        GetOutput(i)->AllocateBuffers(mMaxFramesPerSlice);
}

// ---- parameters ----

OSStatus AUBase::GetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                              AudioUnitElement element, AudioUnitParameterValue& outValue) {
    return SafeGetElement(scope, element)->GetParameter(id, outValue);
}

OSStatus AUBase::SetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                              AudioUnitElement element, AudioUnitParameterValue value, UInt32) {
    return SafeGetElement(scope, element)->SetParameter(id, value);
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::ScheduleParameter(const AudioUnitParameterEvent* events, UInt32 numEvents) {
    // A null array is accepted only with a count of zero.
    if (numEvents && !events) return paramErr;
    // Written as a subtraction so that the sum cannot overflow. The whole batch is refused if it
    // does not fit: with 500 events queued, 13 more exceed the 12 free places.
    if (numEvents > kMaxScheduledEvents - mNumEvents) return kAudioUnitErr_CannotDoInCurrentContext;
    // Every event is checked before any is copied, so a bad event leaves the queue as it was.
    for (UInt32 i = 0; i < numEvents; ++i) {
        const auto& e = events[i];
        if (e.eventType != kParameterEvent_Immediate && e.eventType != kParameterEvent_Ramped)
            return kAudioUnitErr_InvalidPropertyValue;
    }
    std::copy(events, events + numEvents, mEvents.begin() + mNumEvents);
    // The events stay queued until the next DoRender clears them, whether or not that render used
    // them.
    mNumEvents += numEvents;
    return noErr;
}

// ---- rendering ----

OSStatus AUBase::SetRenderError(OSStatus status) {
    // The render thread never walks the listener list (the host's thread may be adding to it):
    // the change is marked here and announced by the next control call.
    if (status != noErr && mLastRenderError.exchange(status) != status)
        mRenderErrorChanged.store(true, std::memory_order_release);
    // noErr is never stored, so a good render leaves the last error in place until a
    // LastRenderError read exchanges it back to noErr.
    return status;
}

void AUBase::AnnounceRenderError() {
    // The acquire pairs with the render thread's release store. Exchanging the flag to false makes
    // each change announced once.
    if (mRenderErrorChanged.exchange(false, std::memory_order_acquire))
        PropertyChanged(kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0);
}

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                          UInt32 outputBus, UInt32 frames, AudioBufferList& ioData) {
    // Checks run before any buffer is touched, and each failure is recorded for LastRenderError.
    // The caller's buffer count must equal the output's channel count exactly.
    if (!IsInitialized()) return SetRenderError(kAudioUnitErr_Uninitialized);
    if (frames > mMaxFramesPerSlice) return SetRenderError(kAudioUnitErr_TooManyFramesToProcess);
    AUOutputElement* output = GetOutput(outputBus);
    if (!output) return SetRenderError(kAudioUnitErr_InvalidElement);
    if (ioData.mNumberBuffers != output->NumberChannels()) return SetRenderError(paramErr);

    // The caller's buffers are used only if every one of them has data; a single null buffer makes
    // the whole render use the output's own buffers.
    bool external = true;
    for (UInt32 i = 0; i < ioData.mNumberBuffers; ++i)
        if (!ioData.mBuffers[i].mData) external = false;
    // An output that keeps no buffers renders only into the caller's.
    if (!external && !output->WillAllocateBuffer()) return SetRenderError(paramErr);
    if (external)
        output->UseExternalBuffer(ioData, frames);
    else
        output->PrepareBuffer(frames);

    // The subclass renders into whichever buffers were bound above.
    OSStatus status = Render(flags, timeStamp, frames);
    // The queue is emptied even when Render fails, so events never carry into the next block.
    mNumEvents = 0;
    // On success, the caller's null buffers are replaced by the AudioBuffer entries of the
    // output's own list, so the caller receives pointers into the output's storage.
    if (status == noErr && !external) {
        const AudioBufferList& own = output->GetBufferList();
        for (UInt32 i = 0; i < ioData.mNumberBuffers; ++i)
            ioData.mBuffers[i] = own.mBuffers[i];
    }
    // The output's and every input's buffer lists are invalidated after each render, on failure as
    // well.
    output->InvalidateBufferList();
    for (UInt32 i = 0; i < mInputScope.GetNumberOfElements(); ++i)
        GetInput(i)->InvalidateBufferList();
    if (status != noErr) [[unlikely]]
        return SetRenderError(status);
    return noErr;
}

// The default renders nothing and reports success.
OSStatus AUBase::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32) {
    return noErr;
}

// Example: frames 512, an immediate event at 100 and a ramp starting at 200 for 100 frames. The
// cuts are 0, 100, 200 and 300, closed by 512, giving slices [0,100), [100,200), [200,300) and
// [300,512). An immediate event at 0 duplicates the first cut and is removed by unique. Offsets at
// or past frames add no cut.
OSStatus AUBase::ProcessForScheduledParams(UInt32 frames, void* userData) {
    // Slice boundaries: 0, every event start and ramp end inside the block, frames.
    UInt32 n = 0;
    mCuts[n++] = 0;
    for (UInt32 i = 0; i < mNumEvents; ++i) {
        const auto& e = mEvents[i];
        if (e.eventType == kParameterEvent_Immediate) {
            if (e.eventValues.immediate.bufferOffset < frames)
                mCuts[n++] = e.eventValues.immediate.bufferOffset;
        } else {
            SInt64 start = e.eventValues.ramp.startBufferOffset;
            SInt64 end = start + SInt64(e.eventValues.ramp.durationInFrames);
            // A ramp that began in an earlier block (start 0 or below) adds no cut at its start. A
            // ramp that ends past the block adds none at its end.
            if (start > 0 && start < SInt64(frames)) mCuts[n++] = UInt32(start);
            if (end > 0 && end < SInt64(frames)) mCuts[n++] = UInt32(end);
        }
    }
    std::sort(mCuts.begin(), mCuts.begin() + n);
    n = UInt32(std::unique(mCuts.begin(), mCuts.begin() + n) - mCuts.begin());
    // The slot after the last distinct cut closes the final slice; the capacity computed in the
    // constructor guarantees the slot exists.
    mCuts[n] = frames;

    // In each slice, an immediate event is applied only to the slice that contains its offset. A
    // ramp is applied to every slice whose start lies in [rampStart, rampEnd], end included. For
    // the ramp above, that is the slices starting at 200 and at 300. The slice's start is passed
    // with the event.
    for (UInt32 s = 0; s < n; ++s) {
        UInt32 start = mCuts[s], end = mCuts[s + 1];
        for (UInt32 i = 0; i < mNumEvents; ++i) {
            const auto& e = mEvents[i];
            bool covers;
            if (e.eventType == kParameterEvent_Immediate) {
                UInt32 at = e.eventValues.immediate.bufferOffset;
                covers = at >= start && at < end;
            } else {
                SInt64 rampStart = e.eventValues.ramp.startBufferOffset;
                SInt64 rampEnd = rampStart + SInt64(e.eventValues.ramp.durationInFrames);
                covers = SInt64(start) >= rampStart && SInt64(start) <= rampEnd;
            }
            if (!covers) continue;
            // An event naming a scope or element that does not exist is skipped rather than
            // failing the render.
            if (AUElement* element = GetElement(e.scope, e.element))
                element->SetScheduledEvent(e, start);
        }
        OSStatus status = ProcessScheduledSlice(userData, start, end - start, frames);
        // The first failing slice stops the block; later slices are not processed.
        if (status != noErr) return status;
    }
    return noErr;
}

// The default slice hook does nothing.
OSStatus AUBase::ProcessScheduledSlice(void*, UInt32, UInt32, UInt32) {
    return noErr;
}

// ---- formats and answers ----

OSStatus AUBase::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                    const AudioStreamBasicDescription&,
                                    const AudioStreamBasicDescription& format) {
    // The default stores the new format without looking at the previous one; subclasses can
    // override to refuse or adapt.
    AUIOElement* io = GetIOElement(scope, element);
    if (!io) return kAudioUnitErr_InvalidElement;
    io->SetStreamFormat(format);
    return noErr;
}

// A count of 0 makes DispatchGetPropertyInfo report the SupportedNumChannels property as absent.
UInt32 AUBase::SupportedNumChannels(const AUChannelInfo**) {
    return 0;
}

OSStatus AUBase::SetBusCount(AudioUnitScope scope, UInt32 count) {
    // The bus count can change only while the unit is uninitialised, and only for the input and
    // output scopes.
    if (IsInitialized()) return kAudioUnitErr_Initialized;
    if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output)
        return kAudioUnitErr_InvalidScope;
    GetScope(scope).SetNumberOfElements(scope, count);
    return noErr;
}

// The default has no factory presets, so the FactoryPresets property is reported as absent.
OSStatus AUBase::GetPresets(CFArrayRef*) const {
    return kAudioUnitErr_InvalidProperty;
}

// The default refuses every factory preset number.
OSStatus AUBase::NewFactoryPresetSet(const AUPreset&) {
    return kAudioUnitErr_InvalidProperty;
}

// The new name is retained before the old one is released, so passing the current preset again
// does not free its name before it is kept.
void AUBase::SetAFactoryPresetAsCurrent(const AUPreset& preset) {
    if (preset.presetName) CFRetain(preset.presetName);
    if (mCurrentPreset.presetName) CFRelease(mCurrentPreset.presetName);
    mCurrentPreset = preset;
}
