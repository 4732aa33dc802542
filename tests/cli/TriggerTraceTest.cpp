// The trigger the demo draws, computed from the input alone, against what the effect does:
// with the delay panned right and wet at 1, the left output is silent exactly where the
// trigger holds and the dry input everywhere else.
#include "cli/TriggerTrace.h"
#include "host/HostUnit.h"
#include "host/PluginBundle.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillfen;

namespace {

TEST(TriggerTrace, HoldsWhereTheEffectsDrySignalDrops) {
    std::string error;
    // The error string receives the reason when the bundle does not load, so the assertion prints
    // it.
    auto bundle = host::PluginBundle::load(QUILLFEN_TEST_BUNDLE, error);
    ASSERT_TRUE(bundle) << error;
    // Left and right differ so that only their mean, not either channel, decides.
    constexpr size_t kFrames = 6000;
    std::vector<float> left(kFrames), right(kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        // Bursts switch between 0.05 and 0.7 every 700 frames, and the sign flips every 23 frames,
        // so the trigger opens and closes many times.
        const float burst = (i / 700) % 2 ? 0.7f : 0.05f;
        const float sign = (i / 23) % 2 ? 1.0f : -1.0f;
        left[i] = sign * burst + 0.2f * float(std::sin(0.05 * double(i)));
        // Every 1900 frames the right channel switches between -left and half of left; at frame
        // 2000, for example, it is -left, so the two channels sum to 0.
        right[i] = (i / 1900) % 2 ? -left[i] : 0.5f * left[i];
    }
    const struct {
        const char* what;
        cli::TriggerSettings trigger;
        bool alwaysHeld;
    } cases[] = {
        {"up, 88 samples", {0.3f, 0.002f, 1.0f}, false},
        {"down, 1 sample", {0.25f, 0.00002f, 0.0f}, false},
        {"no hold: held whatever the level", {0.5f, 0.0f, 0.6f}, true},
        {"down, 401 samples", {0.1f, 0.0091f, 0.2f}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens a fresh unit, so no trigger or delay state carries over from the case
        // before.
        auto unit = host::HostUnit::open(bundle->find(kAudioUnitType_Effect)->component, error);
        ASSERT_TRUE(unit) << error;
        ASSERT_EQ(unit->prepare(2, 2, 44100.0, 512), noErr);
        for (const auto& [name, value] : {std::pair<const char*, float>{"wet", 1.0f},
                                          {"delay-pan", 0.0f},
                                          {"outvol", 1.0f},
                                          {"threshold", c.trigger.threshold},
                                          {"tresh.length", c.trigger.holdLength},
                                          {"direction", c.trigger.direction}})
            ASSERT_EQ(unit->setParameter(AudioUnitParameterID(unit->findParameter(name)), value),
                      noErr);
        std::vector<float> outLeft(kFrames), outRight(kFrames);
        // Blocks of 512 cover 5632 frames in 11 renders, and a last block of 368 frames ends at
        // 6000.
        for (size_t at = 0; at < kFrames; at += 512) {
            const UInt32 n = UInt32(std::min<size_t>(512, kFrames - at));
            const float* in[2] = {left.data() + at, right.data() + at};
            float* out[2] = {outLeft.data() + at, outRight.data() + at};
            ASSERT_EQ(unit->render(in, out, n), noErr);
        }
        const auto holds = cli::triggerHolds(left.data(), right.data(), kFrames, c.trigger);
        size_t held = 0;
        for (size_t i = 0; i < kFrames; ++i) {
            held += holds[i];
            // The comparison is exact: with wet at 1 and the delay panned away from the left, each
            // left sample is either 0 or the unchanged dry input.
            ASSERT_EQ(outLeft[i], holds[i] ? 0.0f : left[i]) << "frame " << i;
        }
        // Every case must hold somewhere, and only the no-hold case may hold on all 6000 frames.
        EXPECT_GT(held, 0u);
        EXPECT_EQ(held == kFrames, c.alwaysHeld);
    }
}

} // namespace
