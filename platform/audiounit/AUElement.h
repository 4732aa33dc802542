// Elements of a unit's scopes: the parameter store, stream formats, audio buffers and the
// input element's source.
#pragma once

#include "platform/audiounit/AUComponent.h"

#include <atomic>
#include <memory>
#include <vector>

// One element: a parameter store and a name.
//
// The store grows by appending and never moves or removes an entry, so the render thread can
// read and write values (scheduled events) while another thread sets them; values are single
// atomic words. Adding a parameter happens on the host's control threads, never while a render
// that could touch the same element is running an append of its own.
class AUElement {
public:
    static constexpr UInt32 kMaxParameters = 1024;

    AUElement();
    virtual ~AUElement();
    AUElement(const AUElement&) = delete;
    AUElement& operator=(const AUElement&) = delete;

    // Any thread. Creates the parameter when it is new; kAudioUnitErr_InvalidParameter when
    // the store is full. Allocates nothing.
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value);
    // Any thread. kAudioUnitErr_InvalidParameter for a parameter the store does not hold.
    OSStatus GetParameter(AudioUnitParameterID id, AudioUnitParameterValue& value) const;
    UInt32 GetNumberOfParameters() const { return mCount.load(std::memory_order_acquire); }
    // The parameter IDs in ascending order.
    std::vector<AudioUnitParameterID> GetParameterList() const;

    // Render thread: applies a scheduled event to the slice that starts at sliceOffset.
    void SetScheduledEvent(const AudioUnitParameterEvent& event, UInt32 sliceOffset);

    CFStringRef GetName() const { return mName; }
    void SetName(CFStringRef name);

private:
    struct Param {
        AudioUnitParameterID id;
        std::atomic<AudioUnitParameterValue> value;
    };
    const Param* find(AudioUnitParameterID id) const;

    std::unique_ptr<Param[]> mParams;
    std::atomic<UInt32> mCount{0};
    CFStringRef mName = nullptr;
};

// An element with a stream format and its own audio buffers (one per channel).
class AUIOElement : public AUElement {
public:
    AUIOElement();
    ~AUIOElement() override;

    const AudioStreamBasicDescription& GetStreamFormat() const { return mStreamFormat; }
    virtual void SetStreamFormat(const AudioStreamBasicDescription& format) {
        mStreamFormat = format;
    }
    UInt32 NumberChannels() const { return mStreamFormat.mChannelsPerFrame; }

    // Whether the element keeps buffers of its own (kAudioUnitProperty_ShouldAllocateBuffer);
    // set before the buffers are allocated.
    bool WillAllocateBuffer() const { return mWillAllocate; }
    void SetWillAllocateBuffer(bool allocate) { mWillAllocate = allocate; }
    // Control thread: sizes the buffers for maxFrames frames of the current format (none of
    // its own when it does not allocate).
    void AllocateBuffers(UInt32 maxFrames);
    // Render thread: points the buffer list at the element's own buffers for frames frames
    // (at null when it keeps none). Raises -1 for more frames than were allocated. Inline, as
    // the calls below: each render makes them.
    AudioBufferList& PrepareBuffer(UInt32 frames) {
        if (!mOwnList || frames > mAllocatedFrames) [[unlikely]]
            Unprepared();
        for (UInt32 c = 0; c < mAllocatedChannels; ++c) {
            mOwnList->mBuffers[c].mNumberChannels = 1;
            mOwnList->mBuffers[c].mDataByteSize = frames * UInt32(sizeof(float));
            mOwnList->mBuffers[c].mData =
                mWillAllocate ? mStorage.data() + size_t(c) * mAllocatedFrames : nullptr;
        }
        mPrepared = mOwnList;
        return *mOwnList;
    }
    // Render thread: takes a caller's buffer list as this render's buffers.
    void UseExternalBuffer(AudioBufferList& list, UInt32 frames) {
        for (UInt32 c = 0; c < list.mNumberBuffers; ++c)
            list.mBuffers[c].mDataByteSize = frames * UInt32(sizeof(float));
        mPrepared = &list;
    }
    // Render thread: the buffer list of the current render; raises -1 if none was prepared.
    AudioBufferList& GetBufferList() const {
        if (!mPrepared) [[unlikely]]
            Unprepared();
        return *mPrepared;
    }
    void InvalidateBufferList() { mPrepared = nullptr; }

private:
    [[noreturn, gnu::cold]] static void Unprepared(); // raises -1

    AudioStreamBasicDescription mStreamFormat;
    std::vector<float> mStorage;
    std::unique_ptr<std::byte[]> mListBytes;
    AudioBufferList* mOwnList = nullptr;
    UInt32 mAllocatedFrames = 0;
    UInt32 mAllocatedChannels = 0;
    AudioBufferList* mPrepared = nullptr;
    bool mWillAllocate = true;
};

// An input element: its audio comes from a render callback or another unit's output.
class AUInputElement : public AUIOElement {
public:
    void SetInputCallback(AURenderCallback proc, void* refCon);
    void SetConnection(const AudioUnitConnection& connection);
    bool IsCallback() const { return mCallback.inputProc != nullptr; }
    bool HasConnection() const { return mConnection.sourceAudioUnit != nullptr; }
    bool HasSource() const { return IsCallback() || HasConnection(); }

    // Render thread: fills this element's buffers from its source for frames frames. When the
    // element keeps no buffers, the source must point every buffer at its own audio
    // (paramErr otherwise).
    OSStatus PullInput(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                       AudioUnitElement element, UInt32 frames) {
        if (!IsCallback()) return PullFromUnit(flags, timeStamp, frames);
        AudioBufferList& list = PrepareBuffer(frames);
        const OSStatus status = mCallback.inputProc(mCallback.inputProcRefCon, &flags, &timeStamp,
                                                    element, frames, &list);
        return status != noErr ? status : Pulled(list);
    }

private:
    // From the connected unit's output (kAudioUnitErr_NoConnection without one).
    OSStatus PullFromUnit(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                          UInt32 frames);
    // What a source that filled list leaves: paramErr where it left an element that keeps no
    // buffers without audio.
    OSStatus Pulled(const AudioBufferList& list) const {
        if (!WillAllocateBuffer())
            for (UInt32 c = 0; c < list.mNumberBuffers; ++c)
                if (!list.mBuffers[c].mData) return paramErr;
        return noErr;
    }

    AURenderCallbackStruct mCallback{};
    AudioUnitConnection mConnection{};
};

class AUOutputElement : public AUIOElement {};

// The elements of one scope.
class AUScope {
public:
    void Initialize(AudioUnitScope scope, UInt32 numElements);
    UInt32 GetNumberOfElements() const { return UInt32(mElements.size()); }
    AUElement* GetElement(UInt32 index) const {
        return index < mElements.size() ? mElements[index].get() : nullptr;
    }
    // Raises kAudioUnitErr_InvalidElement when the element does not exist.
    AUElement* SafeGetElement(UInt32 index) const;
    void SetNumberOfElements(AudioUnitScope scope, UInt32 count);

private:
    std::vector<std::unique_ptr<AUElement>> mElements;
};
