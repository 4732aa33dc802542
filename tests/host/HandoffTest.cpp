// The buffers a file render passes between its threads: every slot whole and apart from the
// others at every size (small mappings, and the huge-page mappings with their trimmed ends),
// passed in order between two threads, and an abort that frees a side left waiting.
#include "host/Handoff.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace quillfen::host;

namespace {

// A sample that names its slot, channel and frame.
float mark(size_t slot, size_t channel, size_t frame) {
    return float(slot * 1000003 + channel * 100003 + frame % 99991);
}

TEST(Handoff, EverySlotHoldsItsOwnSamplesInOrderAtEverySize) {
    struct Case {
        size_t channels, capacity;
    };
    // Bytes for all slots: well below half a huge page, just below it, at it, one huge page
    // (stereo at the command's own size), a little more than one, and eight channels.
    const Case cases[] = {{1, 64}, {2, 8191}, {1, 16384}, {2, 16384}, {3, 11000}, {8, 16384}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " × " + std::to_string(c.capacity));
        Handoff h(c.channels, c.capacity);
        // Two rounds of the ring, all slots filled before any is read: a slot that shared
        // memory with another would read back the other's marks.
        for (size_t round = 0; round < 2; ++round) {
            for (size_t slot = 0; slot < kSlots; ++slot) {
                Chunk* chunk = h.acquireEmpty();
                ASSERT_NE(chunk, nullptr);
                ASSERT_EQ(chunk->capacity, c.capacity);
                for (size_t ch = 0; ch < c.channels; ++ch)
                    for (size_t f = 0; f < c.capacity; ++f)
                        chunk->channel(ch)[f] = mark(round * kSlots + slot, ch, f);
                chunk->frames = slot;
                h.publish(false);
            }
            for (size_t slot = 0; slot < kSlots; ++slot) {
                Chunk* chunk = h.acquireFull();
                ASSERT_NE(chunk, nullptr);
                ASSERT_EQ(chunk->frames, slot);
                size_t wrong = 0;
                for (size_t ch = 0; ch < c.channels; ++ch)
                    for (size_t f = 0; f < c.capacity; ++f)
                        wrong += chunk->channel(ch)[f] != mark(round * kSlots + slot, ch, f);
                ASSERT_EQ(wrong, 0u) << "slot " << slot;
                h.release();
            }
        }
    }
}

TEST(Handoff, ThreadsPassEveryBufferInOrderAndAnAbortFreesAWaitingSide) {
    constexpr size_t kChannels = 2, kCapacity = 16384, kBuffers = 200;
    Handoff h(kChannels, kCapacity);
    std::thread producer([&] {
        for (size_t n = 0; n < kBuffers; ++n) {
            Chunk* chunk = h.acquireEmpty();
            if (!chunk) return;
            for (size_t ch = 0; ch < kChannels; ++ch)
                std::fill(chunk->channel(ch), chunk->channel(ch) + kCapacity, float(n));
            chunk->frames = n;
            h.publish(n + 1 == kBuffers);
        }
    });
    std::vector<size_t> seen;
    size_t torn = 0;
    while (Chunk* chunk = h.acquireFull()) {
        seen.push_back(chunk->frames);
        for (size_t ch = 0; ch < kChannels; ++ch)
            torn += chunk->channel(ch)[0] != float(chunk->frames) ||
                    chunk->channel(ch)[kCapacity - 1] != float(chunk->frames);
        h.release();
    }
    producer.join();
    ASSERT_EQ(seen.size(), kBuffers);
    for (size_t n = 0; n < kBuffers; ++n)
        ASSERT_EQ(seen[n], n);
    EXPECT_EQ(torn, 0u);

    // A producer with every slot full waits; an abort from another thread ends the wait. What
    // the producer waits on is shared with it, so that one the abort never wakes can be left
    // behind without a dangling reference.
    struct Waiting {
        Handoff full{1, 64};
        std::atomic<pid_t> thread{0};
        std::atomic<bool> returned{false};
        Chunk* late = nullptr;
    };
    const auto w = std::make_shared<Waiting>();
    for (size_t slot = 0; slot < kSlots; ++slot) {
        ASSERT_NE(w->full.acquireEmpty(), nullptr);
        w->full.publish(false);
    }
    std::thread waiting([w] {
        w->thread = quillfen::test::thisThreadId();
        w->late = w->full.acquireEmpty();
        w->returned = true;
    });
    // The abort is to wake a producer already asleep, not one that has yet to look.
    const bool asleep = quillfen::test::waitUntil(20, [&] {
        const pid_t thread = w->thread;
        return w->returned || (thread != 0 && quillfen::test::threadSleeps(thread));
    });
    const bool returnedEarly = w->returned;
    w->full.abort();
    const bool woken = quillfen::test::waitUntil(20, [&] { return w->returned.load(); });
    if (woken)
        waiting.join();
    else
        waiting.detach();
    ASSERT_TRUE(asleep) << "the producer neither returned nor went to sleep";
    ASSERT_FALSE(returnedEarly) << "the producer did not wait with every slot full";
    ASSERT_TRUE(woken) << "the abort did not wake the waiting producer";
    EXPECT_EQ(w->late, nullptr);
    // Nor does the consumer get the full buffers left behind: the render has failed.
    EXPECT_EQ(w->full.acquireFull(), nullptr);
}

} // namespace
