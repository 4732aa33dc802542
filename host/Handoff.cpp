#include "host/Handoff.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace quillfen::host {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

// One mapping for all the buffers, its pages made present here rather than by a first touch
// mid-render; buffers of half a huge page or more take whole, aligned huge pages where the
// system gives them (small pages where it does not; see bench/README.md). bytes: rounded up to
// what is mapped.
void* mapBuffers(size_t& bytes) {
    if (bytes < kHugePage / 2) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return p;
    }
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    // A huge page more than needed, trimmed to the aligned span inside it.
    void* raw = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + rounded), start + kHugePage - aligned);
    void* p = reinterpret_cast<void*>(aligned);
    madvise(p, rounded, MADV_HUGEPAGE);
    // Kernels before 5.14 know no MADV_POPULATE_WRITE: there the pages are written once here.
#ifdef MADV_POPULATE_WRITE
    if (madvise(p, rounded, MADV_POPULATE_WRITE) != 0)
#endif
        std::memset(p, 0, rounded);
    bytes = rounded;
    return p;
}

} // namespace

Handoff::Handoff(size_t channels, size_t capacity)
    : mBytes(kSlots * channels * capacity * sizeof(float)) {
    void* p = mapBuffers(mBytes);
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
    return !mAborted && mFilled > mEmptied ? &mChunks[mEmptied % kSlots] : nullptr;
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
