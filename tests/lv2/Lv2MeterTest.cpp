// The meter outputs tell, run by run, what the trigger did: on a signal whose trigger opens and
// closes at known frames, run in blocks that cut across both moments, with and without the
// plug-in slicing each run further for the component.
#include "LilvHost.h"
#include "lv2/QuillfenLv2Layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace quillfen::lv2test;
namespace qlv2 = quillfen::lv2;

namespace {

// A quiet signal (0.1) with a loud stretch (0.8) over frames [1000, 3000); direction up,
// threshold 0.5 and a hold of 100 samples: the trigger holds over frames [1099, 3000).
constexpr size_t kMeterFrames = 5000;
constexpr size_t kLoudFrom = 1000, kLoudTo = 3000;
constexpr size_t kOpens = kLoudFrom + 99, kCloses = kLoudTo;
constexpr float kHoldValue = 100.0f / 44100.0f; // 100 samples

// The host's render runs with denormals flushed to zero, results and operands alike.
float flushed(float x) {
    return std::fpclassify(x) == FP_SUBNORMAL ? 0.0f : x;
}

float sampleAt(size_t frame) {
    const float level = frame >= kLoudFrom && frame < kLoudTo ? 0.8f : 0.1f;
    return frame % 2 ? level : -level;
}

struct MeterCase {
    const char* uri;
    uint32_t channels;
    uint32_t maxBlock; // 0: the plug-in renders each run in one slice
    uint32_t block;
};

void PrintTo(const MeterCase& c, std::ostream* os) {
    *os << c.uri << " max " << c.maxBlock << " block " << c.block;
}

class Lv2Meters : public ::testing::TestWithParam<MeterCase> {};

TEST_P(Lv2Meters, EachRunTellsWhetherTheTriggerHeldItsPeakAndTheEchoAtItsEnd) {
    const MeterCase& c = GetParam();
    LilvHostWorld world;
    world.loadBundle(QUILLFEN_TEST_LV2_BUNDLE);
    std::string error;
    auto plugin = LilvHostInstance::create(world, c.uri, 44100.0, c.maxBlock, error);
    ASSERT_TRUE(plugin) << error;
    for (const auto& [symbol, value] :
         {std::pair{"direction", 1.0f}, std::pair{"threshold", 0.5f},
          std::pair{"tresh_length", kHoldValue}, std::pair{"wet", 1.0f}})
        ASSERT_TRUE(plugin->setControl(symbol, value)) << symbol;
    plugin->activate();

    std::vector<std::vector<float>> in(c.channels, std::vector<float>(c.block));
    std::vector<std::vector<float>> out(c.channels, std::vector<float>(c.block));
    float* inputs[2] = {in[0].data(), in.back().data()};
    float* outputs[2] = {out[0].data(), out.back().data()};
    float gain = 0.0f; // the effect's smoothed wet gain, step by step
    bool sawOpening = false, sawClosing = false;
    for (size_t start = 0; start < kMeterFrames; start += c.block) {
        const uint32_t frames = uint32_t(std::min<size_t>(c.block, kMeterFrames - start));
        bool held = false;
        float peak = 0.0f;
        for (uint32_t i = 0; i < frames; ++i) {
            const size_t frame = start + i;
            for (auto& channel : in)
                channel[i] = sampleAt(frame);
            const bool holds = frame >= kOpens && frame < kCloses;
            held |= holds;
            peak = std::max(peak, std::fabs(sampleAt(frame)));
            gain = flushed(gain + flushed(((holds ? 1.0f : 0.0f) - gain) * 0.1f));
        }
        sawOpening |= start < kOpens && kOpens < start + frames;
        sawClosing |= start < kCloses && kCloses < start + frames;
        plugin->run(inputs, outputs, frames);
        SCOPED_TRACE("run from frame " + std::to_string(start));
        EXPECT_EQ(plugin->control("trigger"), held ? 1.0f : 0.0f);
        EXPECT_EQ(plugin->control("level"), peak);
        EXPECT_EQ(plugin->control("echo"), gain);
    }
    EXPECT_TRUE(sawOpening && sawClosing) << "the runs should cut across both moments";
}

// A control port connected only after some runs is handed at its next run whatever its value
// (here 0, the value an unconnected port never had), and a port disconnected again leaves the
// component at the value last handed. The echo meter shows the wet amount the trigger, held
// open, fades the echo to.
TEST(Lv2Controls, APortConnectedLateIsHandedAndADisconnectedOneKeepsItsValue) {
    LilvHostWorld world;
    world.loadBundle(QUILLFEN_TEST_LV2_BUNDLE);
    std::string error;
    auto plugin = LilvHostInstance::create(world, qlv2::kStereoUri, 44100.0, 0, error);
    ASSERT_TRUE(plugin) << error;
    ASSERT_TRUE(plugin->setControl("tresh_length", 0.0f));
    ASSERT_TRUE(plugin->connectControl("wet", nullptr));
    plugin->activate();
    std::vector<float> left(2000, 0.25f), right(2000, -0.25f);
    float* inputs[2] = {left.data(), right.data()};
    std::vector<float> outLeft(left.size()), outRight(left.size());
    float* outputs[2] = {outLeft.data(), outRight.data()};
    const auto echoAfterRun = [&] {
        plugin->run(inputs, outputs, uint32_t(left.size()));
        return plugin->control("echo");
    };

    EXPECT_NEAR(echoAfterRun(), 0.5f, 1e-5f) << "unconnected: the component's default";
    float wet = 0.0f;
    ASSERT_TRUE(plugin->connectControl("wet", &wet));
    EXPECT_NEAR(echoAfterRun(), 0.0f, 1e-5f) << "connected at 0";
    wet = 0.75f;
    EXPECT_NEAR(echoAfterRun(), 0.75f, 1e-5f);
    ASSERT_TRUE(plugin->connectControl("wet", nullptr));
    wet = 0.2f;
    EXPECT_NEAR(echoAfterRun(), 0.75f, 1e-5f) << "disconnected: the last value handed";
}

const MeterCase kMeterCases[] = {
    {qlv2::kStereoUri, 2, 0, 256},
    {qlv2::kStereoUri, 2, 64, 256},
    {qlv2::kMonoUri, 1, 0, 301},
    {qlv2::kMonoUri, 1, 7, 301},
};

INSTANTIATE_TEST_SUITE_P(Slicing, Lv2Meters, ::testing::ValuesIn(kMeterCases),
                         [](const auto& info) {
                             const MeterCase& c = info.param;
                             std::ostringstream name;
                             name << (c.channels == 2 ? "Stereo" : "Mono") << "Block" << c.block
                                  << "Max" << c.maxBlock;
                             return name.str();
                         });

// Bypassed, the effect does not run: the meters rest at 0. A run of no frames leaves the echo
// as it was and shows no trigger.
TEST(Lv2MetersAtRest, BypassedAndEmptyRuns) {
    LilvHostWorld world;
    world.loadBundle(QUILLFEN_TEST_LV2_BUNDLE);
    std::string error;
    auto plugin = LilvHostInstance::create(world, qlv2::kStereoUri, 44100.0, 0, error);
    ASSERT_TRUE(plugin) << error;
    plugin->setControl("tresh_length", 0.0f); // a hold of 0: the trigger always holds
    plugin->setControl("wet", 1.0f);
    plugin->activate();
    std::vector<float> signal(64, 0.5f);
    float* channels[2] = {signal.data(), signal.data()};
    plugin->run(channels, channels, 64);
    EXPECT_EQ(plugin->control("trigger"), 1.0f);
    const float echo = plugin->control("echo");
    EXPECT_GT(echo, 0.99f);

    plugin->run(channels, channels, 0);
    EXPECT_EQ(plugin->control("trigger"), 0.0f);
    EXPECT_EQ(plugin->control("level"), 0.0f);
    EXPECT_EQ(plugin->control("echo"), echo);

    plugin->setControl("enabled", 0.0f);
    plugin->run(channels, channels, 64);
    for (const char* meter : {"trigger", "level", "echo"})
        EXPECT_EQ(plugin->control(meter), 0.0f) << meter;
}

} // namespace
