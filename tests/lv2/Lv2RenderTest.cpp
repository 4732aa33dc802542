// The plug-ins sound exactly as the component does: run through our lilv host in blocks of
// every length with the host's changes between blocks, and through lv2apply one frame at a
// time, each compared sample for sample with `quillfen render` of the same file (or, while
// that command is not built, with the component driven directly the same way).
#include "LilvHost.h"
#include "Lv2TestSupport.h"
#include "lv2/QuillfenLv2Layout.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <sstream>

using namespace quillfen::lv2test;
namespace qlv2 = quillfen::lv2;
using Kind = HostEvent::Kind;

namespace {

constexpr size_t kFrames = 60000;

// The first block is the longest but one: the component grows its block (and clears its delay
// line) at the first block longer than any before, which at frame 0 changes nothing. 10000
// is longer than the component's maximum and is cut; 0 only hands the controls over.
const std::vector<uint32_t> kBlocks = {4096, 1,     0, 511,  512,  513, 37,
                                       4096, 10000, 2, 1000, 3000, 64};

HostEvent set(size_t block, int32_t parameter, float value) {
    return {block, Kind::Parameter, parameter, value};
}

// Settings under which the trigger opens and closes on the test signal in both directions,
// and a change of most parameters later on, some before a block of 0 frames.
const std::vector<HostEvent> kParameterChanges = {
    set(0, kTreshLength, 0.005f), set(0, kDelayLen, 0.1f),     set(0, kDelayFb, 0.6f),
    set(0, kThreshold, 0.5f),     set(0, kDirection, 1.0f),    set(0, kWet, 0.8f),
    set(0, kFilterCutoff, 0.4f),  set(0, kFilterReso, 0.5f),   set(2, kDelayPan, 0.2f),
    set(6, kFilterType, 1.0f),    set(9, kDirection, 0.0f),    set(9, kThreshold, 0.1f),
    set(12, kWet, 0.3f),          set(12, kOutVol, 0.7f),      set(15, kDelayLen, 0.03f),
    set(20, kFilterType, 0.0f),   set(20, kTreshLength, 0.0f), set(28, kDelayFb, 0.95f),
};

// Empty when a and b are the same; otherwise where they first differ.
std::string difference(const Signal& a, const Signal& b) {
    if (a.size() != b.size())
        return "channels " + std::to_string(a.size()) + " ≠ " + std::to_string(b.size());
    for (size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size())
            return "frames " + std::to_string(a[c].size()) + " ≠ " + std::to_string(b[c].size());
        for (size_t i = 0; i < a[c].size(); ++i)
            if (a[c][i] != b[c][i]) {
                char text[128];
                std::snprintf(text, sizeof text, "channel %zu frame %zu: %.9g ≠ %.9g", c, i,
                              double(a[c][i]), double(b[c][i]));
                return text;
            }
    }
    return {};
}

size_t samplesChanged(const Signal& input, const Signal& output) {
    size_t n = 0;
    for (size_t c = 0; c < input.size(); ++c)
        for (size_t i = 0; i < input[c].size(); ++i)
            n += input[c][i] != output[c][i];
    return n;
}

// The component's output for the input file with the parameter events, as `quillfen render`
// writes it; rendered directly through the component when the command is not built.
Signal reference(const TempFolder& folder, const Signal& input, int rate,
                 const std::vector<HostEvent>& events) {
    const std::string in = folder.path("in.wav"), out = folder.path("reference.wav");
    EXPECT_TRUE(writeWav(in, input, rate));
    std::string message;
    if (renderWithCommand(in, out, kBlocks, events, message)) {
        int outRate = 0;
        Signal rendered = readWav(out, &outRate);
        EXPECT_EQ(outRate, rate);
        return rendered;
    }
    if (!message.empty()) ADD_FAILURE() << "quillfen render failed: " << message;
    std::printf("quillfen is not built: comparing with the component driven directly\n");
    return renderThroughComponent(input, rate, kBlocks, events);
}

struct RenderCase {
    const char* uri;
    uint32_t channels;
    double rate;
    uint32_t maxBlock; // the host's block-length option, 0 for none
    bool inPlace;
};

void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << (c.channels == 2 ? "stereo" : "mono") << " at " << c.rate << " Hz, block option "
        << c.maxBlock << (c.inPlace ? ", in place" : "");
}

class Lv2Render : public ::testing::TestWithParam<RenderCase> {
protected:
    void SetUp() override { world.loadBundle(QUILLFEN_TEST_LV2_BUNDLE); }
    std::unique_ptr<LilvHostInstance> instantiate() {
        std::string error;
        auto plugin = LilvHostInstance::create(world, GetParam().uri, GetParam().rate,
                                               GetParam().maxBlock, error);
        EXPECT_TRUE(plugin) << error;
        return plugin;
    }
    LilvHostWorld world;
};

TEST_P(Lv2Render, BlocksOfEveryLengthSoundAsQuillfenRender) {
    const RenderCase& c = GetParam();
    auto plugin = instantiate();
    ASSERT_TRUE(plugin);
    ASSERT_EQ(plugin->audioInputs(), c.channels);
    const Signal input = makeSignal(c.channels, kFrames);

    long allocations = -1;
    const Signal output =
        runBlocks(*plugin, input, kBlocks, kParameterChanges, c.inPlace, allocations);
    EXPECT_EQ(allocations, 0) << "run allocated";
    EXPECT_GT(samplesChanged(input, output), kFrames / 2) << "the effect was not heard";

    TempFolder folder;
    const Signal expected = reference(folder, input, int(c.rate), kParameterChanges);
    EXPECT_EQ(difference(output, expected), "");
}

TEST_P(Lv2Render, EnableAndActivateActAsTheComponentsBypassAndReset) {
    const RenderCase& c = GetParam();
    auto plugin = instantiate();
    ASSERT_TRUE(plugin);
    Signal input = makeSignal(c.channels, kFrames);
    // While disabled, NaNs and infinities come in: they go out as 0, as the effect makes them.
    const uint64_t disabledFrom = blockStart(kBlocks, 4), disabledTo = blockStart(kBlocks, 8);
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf};
    for (size_t ch = 0; ch < c.channels; ++ch)
        for (uint64_t i = disabledFrom + ch; i < disabledTo; i += 97)
            input[ch][i] = specials[(i / 97) % 3];
    std::vector<HostEvent> events(kParameterChanges.begin(), kParameterChanges.begin() + 8);
    events.push_back({4, Kind::Enabled, 0, 0.0f});
    events.push_back({8, Kind::Enabled, 0, 1.0f});
    events.push_back({11, Kind::Activate, 0, 0.0f});
    events.push_back({14, Kind::Enabled, 0, -1.0f});
    events.push_back({15, Kind::Enabled, 0, 0.5f});

    long allocations = -1;
    const Signal output = runBlocks(*plugin, input, kBlocks, events, c.inPlace, allocations);
    EXPECT_EQ(allocations, 0) << "run allocated";

    // Disabled, the component passes every finite sample through untouched.
    for (size_t ch = 0; ch < c.channels; ++ch)
        for (uint64_t i = disabledFrom; i < disabledTo; ++i)
            ASSERT_EQ(output[ch][i], std::isfinite(input[ch][i]) ? input[ch][i] : 0.0f)
                << "frame " << i;
    EXPECT_EQ(difference(output, renderThroughComponent(input, c.rate, kBlocks, events)), "");
}

const RenderCase kCases[] = {
    {qlv2::kStereoUri, 2, 44100.0, 0, false}, {qlv2::kStereoUri, 2, 48000.0, 1024, true},
    {qlv2::kStereoUri, 2, 96000.0, 0, false}, {qlv2::kMonoUri, 1, 44100.0, 0, true},
    {qlv2::kMonoUri, 1, 48000.0, 256, false}, {qlv2::kMonoUri, 1, 96000.0, 0, false},
};

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, Lv2Render, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             const RenderCase& c = info.param;
                             std::ostringstream name;
                             name << (c.channels == 2 ? "Stereo" : "Mono") << int(c.rate) << "Max"
                                  << c.maxBlock << (c.inPlace ? "InPlace" : "");
                             return name.str();
                         });

// Told the host's largest block, the plug-in never hands the component a longer slice: a
// component whose block had to grow after short blocks would clear its delay line there.
TEST(Lv2BlockOption, LongBlocksAfterShortOnesStayWithinTheHostsMaximum) {
    LilvHostWorld world;
    world.loadBundle(QUILLFEN_TEST_LV2_BUNDLE);
    std::string error;
    auto plugin = LilvHostInstance::create(world, qlv2::kStereoUri, 44100.0, 256, error);
    ASSERT_TRUE(plugin) << error;
    const std::vector<uint32_t> blocks = {64, 64, 4096};
    const Signal input = makeSignal(2, 30000);
    long allocations = 0;
    const Signal output = runBlocks(*plugin, input, blocks, kParameterChanges, false, allocations);
    EXPECT_EQ(difference(output, renderThroughComponent(input, 44100.0, blocks, kParameterChanges)),
              "");
}

// Activation is the host's reset: a plug-in that ran 2 s of silence (direction down, so the
// trigger opened and the wet gain rose) sounds after activate exactly as a fresh one.
TEST(Lv2Activate, AnActivatedPluginSoundsAsAFreshOne) {
    LilvHostWorld world;
    world.loadBundle(QUILLFEN_TEST_LV2_BUNDLE);
    std::string error;
    auto used = LilvHostInstance::create(world, qlv2::kStereoUri, 44100.0, 512, error);
    auto fresh = LilvHostInstance::create(world, qlv2::kStereoUri, 44100.0, 512, error);
    ASSERT_TRUE(used && fresh) << error;
    for (LilvHostInstance* plugin : {used.get(), fresh.get()})
        for (const auto& [symbol, value] :
             std::vector<std::pair<const char*, float>>{{"tresh_length", 0.01f},
                                                        {"delay_len", 0.05f},
                                                        {"delay_fb", 0.6f},
                                                        {"wet", 0.8f},
                                                        {"filter_cutoff", 0.3f},
                                                        {"filter_reso", 0.7f}})
            ASSERT_TRUE(plugin->setControl(symbol, value)) << symbol;

    constexpr uint32_t kBlock = 512;
    std::vector<float> left(kBlock), right(kBlock);
    float* io[2] = {left.data(), right.data()};
    used->activate();
    for (int block = 0; block < 2 * 44100 / int(kBlock); ++block) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        used->run(io, io, kBlock);
    }
    used->deactivate();
    used->activate();
    fresh->activate();

    const Signal input = makeSignal(2, 20 * kBlock);
    for (size_t at = 0; at < input[0].size(); at += kBlock) {
        std::vector<float> a[2], b[2];
        for (int c = 0; c < 2; ++c) {
            a[c].assign(input[size_t(c)].begin() + long(at),
                        input[size_t(c)].begin() + long(at + kBlock));
            b[c] = a[c];
        }
        float* ia[2] = {a[0].data(), a[1].data()};
        float* ib[2] = {b[0].data(), b[1].data()};
        used->run(ia, ia, kBlock);
        fresh->run(ib, ib, kBlock);
        ASSERT_EQ(a[0], b[0]) << "block at frame " << at;
        ASSERT_EQ(a[1], b[1]) << "block at frame " << at;
    }
}

TEST(Lv2Instantiate, RefusesASampleRateTheComponentRefuses) {
    LilvHostWorld world;
    world.loadBundle(QUILLFEN_TEST_LV2_BUNDLE);
    for (double rate : {0.0, -44100.0, 1e9}) {
        std::string error;
        EXPECT_FALSE(LilvHostInstance::create(world, qlv2::kStereoUri, rate, 0, error))
            << rate << " Hz";
    }
}

// lv2apply (Debian lilv-utils) runs a plug-in one frame per call over a file.
TEST(Lv2Apply, OneFrameAtATimeSoundsAsQuillfenRender) {
#ifdef QUILLFEN_TEST_SANITIZED
    GTEST_SKIP() << "lv2apply cannot load a plug-in built with sanitizers";
#endif
    ASSERT_EQ(runCommand("command -v lv2apply >/dev/null"), 0)
        << "lv2apply (Debian lilv-utils) is not installed";
    TempFolder folder;
    const std::string lv2Path = std::filesystem::path(QUILLFEN_TEST_LV2_BUNDLE).parent_path();
    const std::vector<HostEvent> settings(kParameterChanges.begin(), kParameterChanges.begin() + 8);
    for (uint32_t channels : {2u, 1u}) {
        SCOPED_TRACE(channels == 2 ? "stereo" : "mono");
        const Signal input = makeSignal(channels, 20000);
        const std::string in = folder.path("in.wav"), out = folder.path("lv2apply.wav");
        ASSERT_TRUE(writeWav(in, input, 48000));
        std::ostringstream command;
        command << "LV2_PATH='" << lv2Path << "' lv2apply -i '" << in << "' -o '" << out << "'";
        for (const HostEvent& e : settings)
            command << " -c " << std::string(kParameterTable[e.parameter].symbol) << " " << e.value;
        command << " " << (channels == 2 ? qlv2::kStereoUri : qlv2::kMonoUri) << " 2>&1";
        std::string log;
        ASSERT_EQ(runCommand(command.str(), &log), 0) << command.str() << "\n" << log;
        const Signal applied = readWav(out);
        EXPECT_GT(samplesChanged(input, applied), input[0].size() / 10)
            << "the effect was not heard";
        EXPECT_EQ(difference(applied, reference(folder, input, 48000, settings)), "");
    }
}

// GStreamer's lv2 element (Debian gstreamer1.0-plugins-bad) takes the stereo plug-in as an
// audio filter, by its port groups. The pipeline holds no converter: wavparse hands the float
// WAV's samples on as F32LE, the plug-in's only format, and wavenc writes them as float again,
// so every sample passes unchanged. The settings are exact binary fractions, so that
// gst-launch's parsing and the command's give the same floats.
TEST(Lv2Gstreamer, PipelineSoundsAsQuillfenRender) {
#ifdef QUILLFEN_TEST_SANITIZED
    GTEST_SKIP() << "GStreamer cannot load a plug-in built with sanitizers";
#endif
    ASSERT_EQ(runCommand("command -v gst-launch-1.0 >/dev/null"), 0)
        << "gst-launch-1.0 (Debian gstreamer1.0-tools) is not installed";
    TempFolder folder;
    const std::string lv2Path = std::filesystem::path(QUILLFEN_TEST_LV2_BUNDLE).parent_path();
    const std::vector<HostEvent> settings = {
        set(0, kTreshLength, 0.001953125f), set(0, kDelayLen, 0.0625f), set(0, kDelayFb, 0.5f),
        set(0, kThreshold, 0.5f),           set(0, kDirection, 1.0f),   set(0, kWet, 0.75f),
        set(0, kFilterCutoff, 0.375f),      set(0, kFilterReso, 0.5f),  set(0, kDelayPan, 0.25f),
    };
    const Signal input = makeSignal(2, 30000);
    const std::string in = folder.path("in.wav"), out = folder.path("gstreamer.wav");
    ASSERT_TRUE(writeWav(in, input, 44100));
    // Its own registry, so that the plug-ins are found afresh on this LV2 path. GStreamer
    // starts a toggled port off, whatever its default: the enable port is set on.
    std::ostringstream command;
    command << "LV2_PATH='" << lv2Path << "' GST_REGISTRY='" << folder.path("registry.bin")
            << "' gst-launch-1.0 -q filesrc location='" << in << "' ! wavparse ! "
            << "urn-veldrani-quillfen-stereo enabled=true";
    for (const HostEvent& e : settings) {
        std::string property = std::string(kParameterTable[e.parameter].symbol);
        std::replace(property.begin(), property.end(), '_', '-');
        char value[32];
        std::snprintf(value, sizeof value, "%.9g", double(e.value));
        command << " " << property << "=" << value;
    }
    command << " ! wavenc ! filesink location='" << out << "' 2>&1";
    std::string log;
    ASSERT_EQ(runCommand(command.str(), &log), 0) << command.str() << "\n" << log;
    const Signal filtered = readWav(out);
    EXPECT_GT(samplesChanged(input, filtered), input[0].size() / 10) << "the effect was not heard";
    EXPECT_EQ(difference(filtered, reference(folder, input, 44100, settings)), "");
}

// A keyed plug-in's trigger listens to its key ports as `quillfen render --key` makes the
// component listen to the key file, through blocks of any length; key ports left unconnected
// are silence, as a render with no key.
TEST(Lv2Key, KeyedRunsSoundAsQuillfenRenderWithTheKey) {
    if (access(QUILLFEN_TEST_COMMAND, X_OK) != 0) GTEST_SKIP() << "quillfen is not built";
    constexpr size_t kKeyFrames = 20000;
    const std::vector<uint32_t> blocks = {300, 1, 4096, 513, 0, 77};
    const std::vector<std::pair<const char*, float>> settings = {
        {"listen", 1.0f},    {"threshold", 0.3f}, {"tresh_length", 0.002f},
        {"direction", 1.0f}, {"wet", 0.8f},       {"delay_len", 0.1f}};
    LilvHostWorld world;
    world.loadBundle(QUILLFEN_TEST_LV2_BUNDLE);
    std::vector<Signal> outputs;
    for (const auto& [uri, channels] :
         {std::pair{qlv2::kStereoKeyUri, 2u}, std::pair{qlv2::kMonoKeyUri, 1u}})
        for (const bool connected : {true, false}) {
            SCOPED_TRACE(std::string(uri) + (connected ? ", key connected" : ", no key"));
            std::string error;
            auto plugin = LilvHostInstance::create(world, uri, 44100.0, 0, error);
            ASSERT_TRUE(plugin) << error;
            ASSERT_EQ(plugin->keyInputs(), channels);
            for (const auto& [symbol, value] : settings)
                ASSERT_TRUE(plugin->setControl(symbol, value)) << symbol;
            const Signal input = makeSignal(channels, kKeyFrames);
            Signal key = makeSignal(channels, kKeyFrames);
            for (auto& channel : key)
                std::reverse(channel.begin(), channel.end());

            Signal output(channels, std::vector<float>(kKeyFrames));
            std::vector<float*> in(channels), out(channels), keys(channels);
            plugin->activate();
            for (size_t at = 0, b = 0; at < kKeyFrames; ++b) {
                const auto n =
                    uint32_t(std::min<size_t>(blocks[b % blocks.size()], kKeyFrames - at));
                for (size_t c = 0; c < channels; ++c) {
                    in[c] = const_cast<float*>(input[c].data()) + at;
                    out[c] = output[c].data() + at;
                    keys[c] = key[c].data() + at;
                }
                plugin->connectKey(connected ? keys.data() : nullptr);
                plugin->run(in.data(), out.data(), n);
                at += n;
            }

            TempFolder folder;
            ASSERT_TRUE(writeWav(folder.path("in.wav"), input, 44100));
            ASSERT_TRUE(writeWav(folder.path("key.wav"), key, 44100));
            std::ostringstream command;
            command << QUILLFEN_TEST_COMMAND << " render '" << folder.path("in.wav") << "' '"
                    << folder.path("ref.wav") << "' --tail 0 --set listen=key --set threshold=0.3 "
                    << "--set tresh.length=0.002 --set direction=1 --set wet=0.8 "
                    << "--set delay-len=0.1";
            if (connected) command << " --key '" << folder.path("key.wav") << "'";
            std::string log;
            ASSERT_EQ(runCommand(command.str() + " 2>&1", &log), 0) << command.str() << log;
            EXPECT_EQ(difference(output, readWav(folder.path("ref.wav"))), "");
            outputs.push_back(output);
        }
    EXPECT_NE(outputs[0], outputs[1]) << "the key should be heard";
}

} // namespace
