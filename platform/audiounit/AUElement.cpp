/*
 * Implements the element classes declared in AUElement.h. The parameter store has a fixed capacity
 * and grows by appending; the release store of its count publishes each new slot. An I/O element
 * must have AllocateBuffers run on a control thread before PrepareBuffer runs on the render
 * thread, since PrepareBuffer only points the list at storage sized earlier. An input element
 * pulls either from a callback or from a connected unit, never both. PullFromUnit prepares the
 * list, renders the source into it, then checks it with Pulled. The scope builds elements of the
 * kind its scope calls for.
 */
#include "platform/audiounit/AUElement.h"
#include "platform/audiounit/AudioToolbox.h"
#include "platform/audiounit/ComponentBase.h"

#include <algorithm>
#include <cstring>

// The array is allocated once at full capacity, so an append never reallocates and a pointer
// returned by find stays valid while another thread appends.
AUElement::AUElement() : mParams(new Param[kMaxParameters]) {}

AUElement::~AUElement() {
    if (mName) CFRelease(mName);
}

const AUElement::Param* AUElement::find(AudioUnitParameterID id) const {
    // The acquire load pairs with the release store in SetParameter, so every slot below count
    // already has its id written when it is read.
    UInt32 count = mCount.load(std::memory_order_acquire);
    // Parameters are usually created in ID order from 0, so try the slot of the same index.
    if (id < count && mParams[id].id == id) return &mParams[id];
    for (UInt32 i = 0; i < count; ++i)
        if (mParams[i].id == id) return &mParams[i];
    return nullptr;
}

OSStatus AUElement::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
    if (auto* p = find(id)) {
        // The slot lies in the non-const mParams array, so casting away const is sound. A relaxed
        // store is enough because each value is one independent atomic word.
        const_cast<Param*>(p)->value.store(value, std::memory_order_relaxed);
        return noErr;
    }
    // Appends are never concurrent with each other, so this thread sees the last count it wrote,
    // and relaxed ordering suffices.
    UInt32 count = mCount.load(std::memory_order_relaxed);
    if (count >= kMaxParameters) return kAudioUnitErr_InvalidParameter;
    mParams[count].id = id;
    mParams[count].value.store(value, std::memory_order_relaxed);
    // The id and value are written before this release store publishes the new count, so a reader
    // that acquires count never sees an unset id.
    mCount.store(count + 1, std::memory_order_release);
    return noErr;
}

OSStatus AUElement::GetParameter(AudioUnitParameterID id, AudioUnitParameterValue& value) const {
    auto* p = find(id);
    if (!p) return kAudioUnitErr_InvalidParameter;
    value = p->value.load(std::memory_order_relaxed);
    return noErr;
}

std::vector<AudioUnitParameterID> AUElement::GetParameterList() const {
    UInt32 count = mCount.load(std::memory_order_acquire);
    std::vector<AudioUnitParameterID> ids(count);
    for (UInt32 i = 0; i < count; ++i)
        ids[i] = mParams[i].id;
    // The store keeps creation order, so the IDs are sorted here to give the promised ascending
    // list.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void AUElement::SetScheduledEvent(const AudioUnitParameterEvent& event, UInt32 sliceOffset) {
    AudioUnitParameterValue value;
    if (event.eventType == kParameterEvent_Immediate) {
        value = event.eventValues.immediate.value;
    } else {
        const auto& ramp = event.eventValues.ramp;
        // Example: startBufferOffset -256, durationInFrames 1024 and sliceOffset 256 give into =
        // 512 and fraction 0.5, so the value is halfway from start to end. The clamp holds the
        // start value before the ramp and the end value after it. A zero duration jumps straight
        // to the end value.
        Float64 into = Float64(sliceOffset) - Float64(ramp.startBufferOffset);
        Float64 fraction = ramp.durationInFrames
                               ? std::clamp(into / Float64(ramp.durationInFrames), 0.0, 1.0)
                               : 1.0;
        value =
            AudioUnitParameterValue(ramp.startValue + (ramp.endValue - ramp.startValue) * fraction);
    }
    SetParameter(event.parameter, value);
}

void AUElement::SetName(CFStringRef name) {
    // The new name is retained before the old one is released, so setting the same string again
    // cannot free it in between.
    if (name) CFRetain(name);
    if (mName) CFRelease(mName);
    mName = name;
}

// Until the host sets a format, the element is 44100 Hz stereo in the canonical float format.
AUIOElement::AUIOElement() : mStreamFormat(CanonicalStreamFormat(44100.0, 2)) {}

AUIOElement::~AUIOElement() = default;

void AUIOElement::AllocateBuffers(UInt32 maxFrames) {
    UInt32 channels = NumberChannels();
    // Example: 512 frames and 2 channels give 1024 floats, with channel c starting at c × 512. An
    // element that keeps no buffers gets no storage but still gets a list, so its source can fill
    // in the pointers.
    const size_t samples = mWillAllocate ? size_t(maxFrames) * channels : 0;
    // Nothing is reallocated when the frame count, channel count and storage size are all
    // unchanged.
    if (maxFrames == mAllocatedFrames && channels == mAllocatedChannels && mOwnList &&
        mStorage.size() == samples)
        return;
    mStorage.assign(samples, 0.0f);
    mStorage.shrink_to_fit();
    mListBytes.reset(new std::byte[AudioBufferListSize(channels)]);
    mOwnList = reinterpret_cast<AudioBufferList*>(mListBytes.get());
    mOwnList->mNumberBuffers = channels;
    mAllocatedFrames = maxFrames;
    mAllocatedChannels = channels;
    // mPrepared may point at the list just freed, so it is cleared; the next render must call
    // PrepareBuffer or UseExternalBuffer again.
    mPrepared = nullptr;
}

void AUIOElement::Unprepared() {
    throw AUStatusException(-1);
}

void AUInputElement::SetInputCallback(AURenderCallback proc, void* refCon) {
    // Setting a source clears the other kind, so an element has at most one source.
    mConnection = AudioUnitConnection{};
    mCallback = AURenderCallbackStruct{proc, refCon};
}

void AUInputElement::SetConnection(const AudioUnitConnection& connection) {
    mCallback = AURenderCallbackStruct{};
    mConnection = connection;
}

OSStatus AUInputElement::PullFromUnit(AudioUnitRenderActionFlags& flags,
                                      const AudioTimeStamp& timeStamp, UInt32 frames) {
    if (!HasConnection()) return kAudioUnitErr_NoConnection;
    AudioBufferList& list = PrepareBuffer(frames);
    const OSStatus status = AudioUnitRender(mConnection.sourceAudioUnit, &flags, &timeStamp,
                                            mConnection.sourceOutputNumber, frames, &list);
    // Pulled is consulted only after the source succeeds; it rejects null data pointers only when
    // the element keeps no buffers.
    return status != noErr ? status : Pulled(list);
}

void AUScope::Initialize(AudioUnitScope scope, UInt32 numElements) {
    // The elements are cleared first, so each one is rebuilt as the kind this scope needs rather
    // than kept from an earlier scope.
    mElements.clear();
    SetNumberOfElements(scope, numElements);
}

void AUScope::SetNumberOfElements(AudioUnitScope scope, UInt32 count) {
    // Elements are trimmed from the end; those that remain keep their parameters, formats and
    // buffers.
    while (mElements.size() > count)
        mElements.pop_back();
    while (mElements.size() < count) {
        if (scope == kAudioUnitScope_Input)
            mElements.push_back(std::make_unique<AUInputElement>());
        else if (scope == kAudioUnitScope_Output)
            mElements.push_back(std::make_unique<AUOutputElement>());
        else
            mElements.push_back(std::make_unique<AUElement>());
    }
}

AUElement* AUScope::SafeGetElement(UInt32 index) const {
    AUElement* element = GetElement(index);
    if (!element) throw AUStatusException(kAudioUnitErr_InvalidElement);
    return element;
}
