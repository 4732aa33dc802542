// The unit under the strictest host: parameters and programs changed from another thread while
// rendering, random states restored, every parameter fuzzed during renders, many sample rates
// and block sizes. Run under ThreadSanitizer in CI.
#include "effect/Quillfen.h"
#include "platform/corefoundation/CoreFoundation.h"
#include "support/UnitHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

extern "C" ComponentResult QuillfenEntry(ComponentParameters*, void*);

namespace {

// Every output sample is a finite number within -1 … 1 and not subnormal.
void expectClean(const std::vector<std::vector<float>>& output, const char* what) {
    for (const auto& channel : output)
        for (float s : channel)
            ASSERT_TRUE(s >= -1.0f && s <= 1.0f && std::fpclassify(s) != FP_SUBNORMAL)
                << what << ": " << s;
}

void fillNoise(UnitHost& host, size_t frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    host.input.assign(2, std::vector<float>(frames));
    for (auto& channel : host.input)
        for (float& s : channel)
            s = dist(rng);
}

TEST(Stress, ParametersAndProgramsFromAnotherThreadWhileRendering) {
    UnitHost host{&QuillfenEntry};
    ASSERT_EQ(host.setMaxFrames(4096), noErr);
    ASSERT_EQ(host.prepare(2, 2), noErr);
    fillNoise(host, 500 * 32, 1);
    std::atomic<bool> go{false};
    std::thread control([&] {
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> value(-0.5f, 1.5f);
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < 500; ++i) {
            AudioUnitSetParameter(host.unit, AudioUnitParameterID(i % kNumParams),
                                  kAudioUnitScope_Global, 0, value(rng), 0);
            if (i % 50 == 0) {
                AUPreset preset{SInt32(i / 50 % kNumPrograms), nullptr};
                AudioUnitSetProperty(host.unit, kAudioUnitProperty_PresentPreset,
                                     kAudioUnitScope_Global, 0, &preset, sizeof preset);
            }
        }
    });
    go = true;
    for (int block = 0; block < 500; ++block) {
        ASSERT_EQ(host.render(32), noErr);
        expectClean(host.output, "threaded render");
    }
    control.join();
}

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
            ASSERT_EQ(AudioUnitAddPropertyListener(host.unit, kAudioUnitProperty_LastRenderError,
                                                   listener, &heard),
                      noErr);
        ASSERT_EQ(AudioUnitRemovePropertyListenerWithUserData(
                      host.unit, kAudioUnitProperty_LastRenderError, listener, &heard),
                  noErr);
    }
    done = true;
    renderer.join();
    EXPECT_EQ(heard.offThread.load(), 0) << "a listener was called on the render thread";

    // The last change is announced by the next control call, once.
    ASSERT_EQ(AudioUnitAddPropertyListener(host.unit, kAudioUnitProperty_LastRenderError, listener,
                                           &heard),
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

TEST(Stress, RandomStatesRestoreAndSaveAgainIdentically) {
    UnitHost host{&QuillfenEntry};
    ASSERT_EQ(host.prepare(2, 2), noErr);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int round = 0; round < 50; ++round) {
        AUPreset preset{SInt32(rng() % kNumPrograms), nullptr};
        ASSERT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_PresentPreset,
                                       kAudioUnitScope_Global, 0, &preset, sizeof preset),
                  noErr);
        for (AudioUnitParameterID id = 0; id < kNumParams; ++id)
            ASSERT_EQ(
                AudioUnitSetParameter(host.unit, id, kAudioUnitScope_Global, 0, value(rng), 0),
                noErr);
        CFPropertyListRef state = nullptr;
        UInt32 size = sizeof state;
        ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ClassInfo,
                                       kAudioUnitScope_Global, 0, &state, &size),
                  noErr);
        CFDataRef first =
            CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr);

        UnitHost other{&QuillfenEntry};
        ASSERT_EQ(AudioUnitSetProperty(other.unit, kAudioUnitProperty_ClassInfo,
                                       kAudioUnitScope_Global, 0, &state, sizeof state),
                  noErr);
        CFRelease(state);
        ASSERT_EQ(AudioUnitGetProperty(other.unit, kAudioUnitProperty_ClassInfo,
                                       kAudioUnitScope_Global, 0, &state, &size),
                  noErr);
        CFDataRef second =
            CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
        CFRelease(state);
        ASSERT_EQ(CFDataGetLength(first), CFDataGetLength(second));
        EXPECT_EQ(std::memcmp(CFDataGetBytePtr(first), CFDataGetBytePtr(second),
                              size_t(CFDataGetLength(first))),
                  0);
        CFRelease(first);
        CFRelease(second);
    }
}

TEST(Stress, RatesBlockSizesAndFuzzedParametersDuringRenders) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> value(-0.2f, 1.2f);
    for (Float64 rate : {44100.0, 48000.0, 96000.0}) {
        UnitHost host{&QuillfenEntry};
        ASSERT_EQ(host.setMaxFrames(4096), noErr);
        ASSERT_EQ(host.setFormat(kAudioUnitScope_Input, 2, rate), noErr);
        ASSERT_EQ(host.setFormat(kAudioUnitScope_Output, 2, rate), noErr);
        ASSERT_EQ(host.connectInput(), noErr);
        ASSERT_EQ(AudioUnitInitialize(host.unit), noErr);
        host.outChannels = 2;
        fillNoise(host, 200000, 5);
        for (UInt32 frames : {1u, 2u, 31u, 64u, 511u, 512u, 513u, 1000u, 4096u}) {
            for (int repeat = 0; repeat < 3; ++repeat) {
                AudioUnitSetParameter(host.unit, AudioUnitParameterID(rng() % kNumParams),
                                      kAudioUnitScope_Global, 0, value(rng), 0);
                if (host.cursor + frames > 200000) host.cursor = 0;
                ASSERT_EQ(host.render(frames), noErr) << rate << " " << frames;
                expectClean(host.output, "fuzzed parameters");
            }
        }
        // Silence after noise decays to exact zeros, never through subnormals.
        host.input.assign(2, std::vector<float>());
        for (int block = 0; block < 400; ++block) {
            ASSERT_EQ(host.render(4096), noErr);
            expectClean(host.output, "silence after noise");
        }
    }
}

} // namespace
