// Buffers of planar audio passed between the threads of a file render: the reader fills them
// for the render thread, the render thread fills them for the writer. The constructor and
// destructor belong to the thread that owns the render; every other operation is called by
// the producing or the consuming thread, and waits (sleeping) only when no buffer is ready
// for its side.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace quillfen::host {

// Frames per buffer handed between the stages (rounded up to whole render blocks): enough that
// the hand-overs cost nothing next to the audio work, few enough to stay small.
constexpr size_t kChunkTarget = 16384;
// Buffers on each side of the render thread. A stage that has to wait sleeps until half of
// them are ready for it (or the last one is), so that a thread wakes another once per half,
// not once per buffer: each wake-up is a system call on the waking thread. Sixteen halve the
// render thread's wake-ups against eight and let it run further ahead of a file thread that
// starts late or stalls; for stereo in blocks that divide kChunkTarget (the default 512) they
// fill one huge page (see Handoff's constructor).
constexpr size_t kSlots = 16;
constexpr size_t kWakeAt = kSlots / 2;

// Frames per buffer for renders of block frames each.
constexpr size_t chunkCapacity(size_t block) {
    return (kChunkTarget + block - 1) / block * block;
}

// Planar audio of up to capacity frames per channel.
struct Chunk {
    float* samples = nullptr;
    size_t capacity = 0, frames = 0;
    // Frames from here on are the tail's (capacity when none are).
    size_t tailFrom = 0;
    // The tail was cut at its limit while the echo still sounded: every frame up to the
    // limit is written, quiet ones included.
    bool cutAtLimit = false;
    bool last = false;
    float* channel(size_t c) { return samples + c * capacity; }
};

// Buffers passed in order from one thread to another, and back once used: the producer fills
// the next free one, the consumer takes the next full one. abort() wakes both for good.
class Handoff {
public:
    // kSlots buffers of channels × capacity frames. Throws std::bad_alloc.
    Handoff(size_t channels, size_t capacity);
    ~Handoff();
    Handoff(const Handoff&) = delete;
    Handoff& operator=(const Handoff&) = delete;

    // Producer: the next free buffer, waiting for one; null once aborted.
    Chunk* acquireEmpty();
    // Producer: hands the buffer over. last: the producer publishes nothing after this one.
    void publish(bool last);
    // Consumer: the next full buffer, waiting for one; null once aborted or after the last.
    Chunk* acquireFull();
    // Consumer: gives the buffer back.
    void release();
    // Either side, or a third thread: wakes both sides for good.
    void abort();

private:
    size_t mBytes;
    float* mSamples;
    std::array<Chunk, kSlots> mChunks;
    std::mutex mMutex;
    std::condition_variable mProducerWoken, mConsumerWoken;
    size_t mFilled = 0, mEmptied = 0;
    bool mProducerWaits = false, mConsumerWaits = false, mLastIn = false, mAborted = false;
};

} // namespace quillfen::host
