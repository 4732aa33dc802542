#include "host/Handoff.h"

#include <new>
#include <sys/mman.h>

namespace quillfen::host {

// One mapping for all the buffers, its pages made present at once: a page fault apiece, taken
// by the render thread mid-render, costs more than the whole mapping does here.
Handoff::Handoff(size_t channels, size_t capacity)
    : mBytes(kSlots * channels * capacity * sizeof(float)) {
    void* p = mmap(nullptr, mBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    mSamples = static_cast<float*>(p);
    for (size_t i = 0; i < kSlots; ++i) {
        mChunks[i].samples = mSamples + i * channels * capacity;
        mChunks[i].capacity = capacity;
    }
}

Handoff::~Handoff() {
    munmap(mSamples, mBytes);
}

Chunk* Handoff::acquireEmpty() {
    std::unique_lock lock(mMutex);
    if (!mAborted && mFilled - mEmptied == kSlots) {
        mProducerWaits = true;
        mProducerWoken.wait(lock,
                            [&] { return mAborted || mFilled - mEmptied <= kSlots - kWakeAt; });
        mProducerWaits = false;
    }
    return mAborted ? nullptr : &mChunks[mFilled % kSlots];
}

// The side that wakes the other does so after letting go of the lock: woken while it is
// held, the sleeper would wake only to sleep again on the lock, and its waker would have to
// wake it a second time.
void Handoff::publish(bool last) {
    bool wake;
    {
        std::lock_guard lock(mMutex);
        ++mFilled;
        mLastIn = mLastIn || last;
        wake = mConsumerWaits && (mFilled - mEmptied >= kWakeAt || mLastIn);
    }
    if (wake) mConsumerWoken.notify_one();
}

Chunk* Handoff::acquireFull() {
    std::unique_lock lock(mMutex);
    if (!mAborted && mFilled == mEmptied) {
        mConsumerWaits = true;
        mConsumerWoken.wait(lock,
                            [&] { return mAborted || mFilled - mEmptied >= kWakeAt || mLastIn; });
        mConsumerWaits = false;
    }
    return mFilled > mEmptied ? &mChunks[mEmptied % kSlots] : nullptr;
}

void Handoff::release() {
    bool wake;
    {
        std::lock_guard lock(mMutex);
        ++mEmptied;
        wake = mProducerWaits && mFilled - mEmptied <= kSlots - kWakeAt;
    }
    if (wake) mProducerWoken.notify_one();
}

void Handoff::abort() {
    std::lock_guard lock(mMutex);
    mAborted = true;
    mProducerWoken.notify_one();
    mConsumerWoken.notify_one();
}

} // namespace quillfen::host
