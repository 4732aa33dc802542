// A synced delay in LV2 hosts: the plug-ins take the tempo from an optional atom input of
// time:Position objects, after every other port, and the echo moves with it from the next run.
#include "LilvHost.h"
#include "lv2/QuillfenLv2Layout.h"
#include "support/Echo.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/time/time.h>

#include <vector>

using namespace quillfen::lv2test;
namespace qlv2 = quillfen::lv2;

namespace {

struct TempoPlugin {
    const char* uri;
    uint32_t channels;
};

void PrintTo(const TempoPlugin& c, std::ostream* os) {
    *os << c.uri;
}

class Lv2Tempo : public ::testing::TestWithParam<TempoPlugin> {
protected:
    void SetUp() override { world.loadBundle(QUILLFEN_TEST_LV2_BUNDLE); }
    LilvHostWorld world;
};

// (Later ports, such as listen's, follow it.)
TEST_P(Lv2Tempo, TheTimeInputFollowsEveryEarlierPortAndIsOptional) {
    const LilvPlugin* plugin = world.plugin(GetParam().uri);
    ASSERT_NE(plugin, nullptr);
    const uint32_t index = qlv2::timePort(GetParam().channels);
    EXPECT_EQ(index, qlv2::parameterPort(GetParam().channels, kSync) + 1);
    EXPECT_LT(index, lilv_plugin_get_num_ports(plugin));
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), qlv2::kTimeSymbol);
    EXPECT_TRUE(lilv_port_is_a(plugin, port, world.uri(LV2_ATOM__AtomPort)));
    EXPECT_TRUE(lilv_port_is_a(plugin, port, world.uri(LILV_URI_INPUT_PORT)));
    EXPECT_TRUE(lilv_port_supports_event(plugin, port, world.uri(LV2_TIME__Position)));
    EXPECT_TRUE(lilv_port_has_property(plugin, port, world.uri(LV2_CORE__connectionOptional)));
}

// The tempo output follows every port the plug-ins had before it, the keyed ones' key inputs
// included.
TEST_P(Lv2Tempo, TheTempoOutputFollowsEveryEarlierPort) {
    const uint32_t channels = GetParam().channels;
    for (const bool keyed : {false, true}) {
        const LilvPlugin* plugin = world.plugin(
            keyed ? (channels == 2 ? qlv2::kStereoKeyUri : qlv2::kMonoKeyUri) : GetParam().uri);
        ASSERT_NE(plugin, nullptr);
        const uint32_t index = qlv2::tempoPort(channels, keyed);
        EXPECT_EQ(index, keyed ? qlv2::keyPort(channels, channels - 1) + 1
                               : qlv2::parameterPort(channels, kListen) + 1);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        ASSERT_NE(port, nullptr);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), qlv2::kTempoSymbol);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, world.uri(LV2_CORE__ControlPort)));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, world.uri(LILV_URI_OUTPUT_PORT)));
    }
}

// Impulses at 0 and 1 s, wet 1 (the output is the echo alone): the first echo an eighth at
// 120 BPM (no position yet), the second an eighth at the tempo of the position sent between.
TEST_P(Lv2Tempo, ASyncedEchoFollowsTheTimePosition) {
    const uint32_t channels = GetParam().channels;
    std::string error;
    auto plugin = LilvHostInstance::create(world, GetParam().uri, 48000.0, 0, error);
    ASSERT_TRUE(plugin) << error;
    const ParameterInfo& sync = kParameterTable[kSync];
    ASSERT_STREQ(sync.word(7), "1/8");
    for (const auto& [symbol, value] : {std::pair{"wet", 1.0f},
                                        {"delay_fb", 0.0f},
                                        {"tresh_length", 0.0f},
                                        {"sync", sync.wordValue(7)}})
        ASSERT_TRUE(plugin->setControl(symbol, value)) << symbol;
    plugin->activate();

    constexpr uint32_t kBlock = 480, kSecond = 48000;
    std::vector<std::vector<float>> in(channels, std::vector<float>(2 * kSecond, 0.0f));
    std::vector<std::vector<float>> out(channels, std::vector<float>(2 * kSecond, 0.0f));
    for (auto& c : in)
        c[0] = c[kSecond] = 0.5f;
    for (uint32_t at = 0; at < 2 * kSecond; at += kBlock) {
        if (at == kSecond - kBlock) {
            ASSERT_TRUE(plugin->sendTempo(150.0f));
        }
        float* inputs[2] = {in[0].data() + at, in[channels - 1].data() + at};
        float* outputs[2] = {out[0].data() + at, out[channels - 1].data() + at};
        plugin->run(inputs, outputs, kBlock);
        // The tempo output says what the time input gave: nothing yet (0), then the position's.
        ASSERT_EQ(plugin->control(qlv2::kTempoSymbol), at < kSecond - kBlock ? 0.0f : 150.0f)
            << "at " << at;
    }
    EXPECT_EQ(quillfen::test::echoLag(out[0], 0), 12000u);      // 250 ms
    EXPECT_EQ(quillfen::test::echoLag(out[0], kSecond), 9600u); // 200 ms at 150 BPM
}

INSTANTIATE_TEST_SUITE_P(Plugins, Lv2Tempo,
                         ::testing::Values(TempoPlugin{qlv2::kStereoUri, 2},
                                           TempoPlugin{qlv2::kMonoUri, 1}),
                         [](const auto& info) {
                             return info.param.channels == 2 ? "Stereo" : "Mono";
                         });

} // namespace
