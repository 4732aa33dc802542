// Render errors set on the render thread while the host's thread adds and removes property
// listeners: the listener list stays the control thread's own. Run under ThreadSanitizer in CI.
#include "platform/corefoundation/CoreFoundation.h"
#include "support/UnitHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

extern "C" ComponentResult QuillfenEntry(ComponentParameters*, void*);

namespace {

// Render errors change on the render thread while the host's thread adds and removes property
// listeners. The listener list is the control thread's alone: a render never walks it (a walk
// racing a reallocation reads freed memory), and the change is announced to the listeners on
// the next control call.
TEST(Stress, RenderErrorsWhileTheHostAddsListeners) {
    UnitHost host{&QuillfenEntry};
    ASSERT_EQ(host.prepare(2, 2), noErr);
    struct Heard {
        std::thread::id control;
        std::atomic<int> calls{0}, offThread{0};
    } heard;
    heard.control = std::this_thread::get_id();
    const AudioUnitPropertyListenerProc listener = [](void* refCon, AudioUnit, AudioUnitPropertyID,
                                                      AudioUnitScope, AudioUnitElement) {
        auto* h = static_cast<Heard*>(refCon);
        h->calls.fetch_add(1);
        if (std::this_thread::get_id() != h->control) h->offThread.fetch_add(1);
    };
    std::atomic<bool> done{false};
    std::thread renderer([&] {
        // Each render fails with another status than the one before, so each one is a change.
        for (int block = 0; !done.load() || block < 200; ++block) {
            host.feedStatus = block % 2 ? OSStatus(-1) : OSStatus(-2);
            host.render(32);
        }
    });
    for (int round = 0; round < 200; ++round) {
        // Enough listeners that the list reallocates while the renders go on.
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(addPropertyListener(host.unit, kAudioUnitProperty_LastRenderError, listener,
                                          &heard),
                      noErr);
        ASSERT_EQ(
            removePropertyListener(host.unit, kAudioUnitProperty_LastRenderError, listener, &heard),
            noErr);
    }
    done = true;
    renderer.join();
    EXPECT_EQ(heard.offThread.load(), 0) << "a listener was called on the render thread";

    // The last change is announced by the next control call, once.
    ASSERT_EQ(addPropertyListener(host.unit, kAudioUnitProperty_LastRenderError, listener, &heard),
              noErr);
    host.feedStatus = -3;
    host.render(32);
    heard.calls = 0;
    OSStatus last = noErr;
    UInt32 size = sizeof last;
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_LastRenderError,
                                   kAudioUnitScope_Global, 0, &last, &size),
              noErr);
    EXPECT_EQ(last, -3);
    EXPECT_EQ(heard.calls.load(), 1);
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_LastRenderError,
                                   kAudioUnitScope_Global, 0, &last, &size),
              noErr);
    EXPECT_EQ(heard.calls.load(), 1);
}

} // namespace
