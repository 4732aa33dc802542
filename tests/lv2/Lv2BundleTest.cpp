// quillfen.lv2 as a host and the LV2 tools find it: the plug-ins and their ports, the presets,
// valid Turtle, and a binary that exports one symbol and needs nothing of the build tree.
#include "LilvHost.h"
#include "Lv2TestSupport.h"
#include "host/HostUnit.h"
#include "lv2/QuillfenLv2Layout.h"

#include <gtest/gtest.h>
#include <lv2/presets/presets.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

using namespace quillfen::lv2test;
namespace qlv2 = quillfen::lv2;

namespace {

struct PluginCase {
    const char* uri;
    const char* name;
    uint32_t channels;
};

void PrintTo(const PluginCase& c, std::ostream* os) {
    *os << c.uri;
}

const PluginCase kPlugins[] = {
    {qlv2::kStereoUri, "Quillfen (stereo)", 2},
    {qlv2::kMonoUri, "Quillfen (mono)", 1},
};

// The symbols hosts and lv2apply address the parameters by.
const char* const kSymbols[kNumParams] = {
    "wet",         "delay_pan", "delay_len", "delay_fb",     "filter_cutoff", "filter_reso",
    "filter_type", "outvol",    "threshold", "tresh_length", "direction"};

float floatOf(const LilvNode* node) {
    return node ? lilv_node_as_float(node) : -1.0f;
}

class Lv2Bundle : public ::testing::TestWithParam<PluginCase> {
protected:
    void SetUp() override {
        world.loadBundle(QUILLFEN_TEST_LV2_BUNDLE);
        plugin = world.plugin(GetParam().uri);
        ASSERT_NE(plugin, nullptr) << GetParam().uri;
    }
    const LilvPort* port(uint32_t index) const {
        return lilv_plugin_get_port_by_index(plugin, index);
    }
    bool portIs(uint32_t index, const char* uri) {
        return lilv_port_is_a(plugin, port(index), world.uri(uri));
    }
    LilvHostWorld world;
    const LilvPlugin* plugin = nullptr;
};

TEST_P(Lv2Bundle, DescribesTheParametersFromTheTable) {
    const uint32_t channels = GetParam().channels;
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_STREQ(lilv_node_as_string(name), GetParam().name);
    lilv_node_free(name);
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), qlv2::portCount(channels));

    for (uint32_t i = 0; i < uint32_t(kNumParams); ++i) {
        const ParameterInfo& p = kParameterTable[i];
        SCOPED_TRACE(p.name);
        EXPECT_TRUE(portIs(i, LILV_URI_CONTROL_PORT) && portIs(i, LILV_URI_INPUT_PORT));
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port(i))), kSymbols[i]);
        LilvNode* portName = lilv_port_get_name(plugin, port(i));
        EXPECT_STREQ(lilv_node_as_string(portName), p.name);
        lilv_node_free(portName);
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port(i), &def, &min, &max);
        EXPECT_EQ(floatOf(def), p.defaultValue);
        EXPECT_EQ(floatOf(min), 0.0f);
        EXPECT_EQ(floatOf(max), 1.0f);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);

        // Two-word parameters are enumerations with their words at the ends of the range.
        const bool twoWords = p.display == ParameterDisplay::kTwoWords;
        EXPECT_EQ(lilv_port_has_property(plugin, port(i), world.uri(LV2_CORE__enumeration)),
                  twoWords);
        std::map<float, std::string> points;
        LilvScalePoints* scale = lilv_port_get_scale_points(plugin, port(i));
        LILV_FOREACH(scale_points, it, scale) {
            const LilvScalePoint* point = lilv_scale_points_get(scale, it);
            points[lilv_node_as_float(lilv_scale_point_get_value(point))] =
                lilv_node_as_string(lilv_scale_point_get_label(point));
        }
        lilv_scale_points_free(scale);
        if (twoWords)
            EXPECT_EQ(points, (std::map<float, std::string>{{0.0f, p.below}, {1.0f, p.above}}));
        else
            EXPECT_TRUE(points.empty());
    }
}

TEST_P(Lv2Bundle, HasAnEnablePortAndTheAudioPortsOfItsChannels) {
    const uint32_t channels = GetParam().channels;
    const uint32_t enabled = qlv2::kEnabledPort;
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port(enabled))), "enabled");
    LilvNodes* designation =
        lilv_port_get_value(plugin, port(enabled), world.uri(LV2_CORE__designation));
    ASSERT_EQ(lilv_nodes_size(designation), 1u);
    EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(designation)), LV2_CORE__enabled);
    lilv_nodes_free(designation);
    EXPECT_TRUE(lilv_port_has_property(plugin, port(enabled), world.uri(LV2_CORE__toggled)));
    LilvNode* def = nullptr;
    lilv_port_get_range(plugin, port(enabled), &def, nullptr, nullptr);
    EXPECT_EQ(floatOf(def), 1.0f);
    lilv_node_free(def);

    for (uint32_t c = 0; c < channels; ++c) {
        EXPECT_TRUE(portIs(qlv2::inputPort(c), LILV_URI_AUDIO_PORT) &&
                    portIs(qlv2::inputPort(c), LILV_URI_INPUT_PORT));
        EXPECT_TRUE(portIs(qlv2::outputPort(channels, c), LILV_URI_AUDIO_PORT) &&
                    portIs(qlv2::outputPort(channels, c), LILV_URI_OUTPUT_PORT));
    }
    EXPECT_TRUE(lilv_plugin_has_extension_data(plugin, world.uri(LV2_STATE__interface)));
}

// The Turtle's version is the bundle version's minor and patch numbers.
TEST_P(Lv2Bundle, CarriesTheBundleVersion) {
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(quillfen::identity::kBundleVersion, "%u.%u.%u", &major, &minor, &patch),
              3);
    for (auto [uri, expected] :
         {std::pair{LV2_CORE__minorVersion, minor}, std::pair{LV2_CORE__microVersion, patch}}) {
        LilvNodes* values = lilv_plugin_get_value(plugin, world.uri(uri));
        ASSERT_EQ(lilv_nodes_size(values), 1u) << uri;
        EXPECT_EQ(lilv_node_as_int(lilv_nodes_get_first(values)), int(expected)) << uri;
        lilv_nodes_free(values);
    }
}

TEST_P(Lv2Bundle, PresetsAreTheComponentsPrograms) {
    // The programs as the component gives them to any host.
    Component component = qlv2::registerQuillfenComponent();
    std::string error;
    auto unit = quillfen::host::HostUnit::open(component, error);
    ASSERT_TRUE(unit) << error;
    ASSERT_EQ(unit->prepare(2, 2, 44100.0, 512), noErr);
    const auto programs = unit->factoryPresets();
    ASSERT_EQ(programs.size(), size_t(kNumPrograms));

    LilvNodes* presets = lilv_plugin_get_related(plugin, world.uri(LV2_PRESETS__Preset));
    EXPECT_EQ(lilv_nodes_size(presets), size_t(kNumPrograms));
    LILV_FOREACH(nodes, it, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, it);
        const std::string uri = lilv_node_as_uri(preset);
        SCOPED_TRACE(uri);
        ASSERT_EQ(uri.rfind(qlv2::kPresetUriPrefix, 0), 0u);
        const int number = std::stoi(uri.substr(std::string(qlv2::kPresetUriPrefix).size()));
        ASSERT_TRUE(number >= 0 && number < kNumPrograms);
        lilv_world_load_resource(world.world(), preset);
        LilvState* state = lilv_state_new_from_world(world.world(), world.map(), preset);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(lilv_state_get_label(state), programs[size_t(number)].second);

        std::map<std::string, float> values;
        lilv_state_emit_port_values(
            state,
            [](const char* symbol, void* out, const void* value, uint32_t size, uint32_t) {
                if (size == sizeof(float))
                    (*static_cast<std::map<std::string, float>*>(out))[symbol] =
                        *static_cast<const float*>(value);
            },
            &values);
        lilv_state_free(state);

        ASSERT_EQ(unit->choosePreset(programs[size_t(number)].first), noErr);
        ASSERT_EQ(values.size(), size_t(kNumParams));
        for (uint32_t i = 0; i < uint32_t(kNumParams); ++i) {
            float expected = -1;
            ASSERT_EQ(unit->getParameter(i, expected), noErr);
            EXPECT_EQ(values[kSymbols[i]], expected) << kSymbols[i];
        }
    }
    lilv_nodes_free(presets);
    unit.reset();
    UnregisterComponent(component);
}

INSTANTIATE_TEST_SUITE_P(Plugins, Lv2Bundle, ::testing::ValuesIn(kPlugins), [](const auto& info) {
    return info.param.channels == 2 ? "Stereo" : "Mono";
});

// A folder holding only the bundle, as the LV2 path of the system tools.
std::string lv2PathWithTheBundle(const TempFolder& folder) {
    std::filesystem::create_directory_symlink(QUILLFEN_TEST_LV2_BUNDLE,
                                              folder.path("quillfen.lv2"));
    return folder.path();
}

TEST(Lv2BundleTools, ListAndValidateTheBundle) {
    TempFolder folder;
    const std::string path = lv2PathWithTheBundle(folder);
    std::string listing;
    if (runCommand("LV2_PATH='" + path + "' lv2ls 2>/dev/null", &listing) == 0) {
        EXPECT_NE(listing.find(qlv2::kStereoUri), std::string::npos) << listing;
        EXPECT_NE(listing.find(qlv2::kMonoUri), std::string::npos) << listing;
    } else {
        ADD_FAILURE() << "lv2ls (Debian lilv-utils) did not run";
    }

    // The Turtle against the LV2 schemas: every bundle of the system folder that declares no
    // plug-in (the vocabularies and ontologies), and ours.
    std::ostringstream files;
    for (const auto& bundle : std::filesystem::directory_iterator(QUILLFEN_TEST_LV2_SYSTEM_DIR)) {
        std::ifstream file(bundle.path() / "manifest.ttl");
        const std::string manifest{std::istreambuf_iterator<char>(file), {}};
        if (manifest.empty() || manifest.find("lv2:Plugin") != std::string::npos) continue;
        for (const auto& file : std::filesystem::directory_iterator(bundle.path()))
            if (file.path().extension() == ".ttl") files << " '" << file.path().string() << "'";
    }
    for (const char* name : {"manifest.ttl", "quillfen.ttl", "presets.ttl"})
        files << " '" << QUILLFEN_TEST_LV2_BUNDLE << "/" << name << "'";
    std::string report;
    const int status = runCommand("sord_validate -l" + files.str() + " 2>&1", &report);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("Found 0 errors"), std::string::npos) << report;
}

TEST(Lv2BundleTools, BinaryExportsOnlyItsDescriptorAndNeedsOnlySystemLibraries) {
    const std::string binary = std::string(QUILLFEN_TEST_LV2_BUNDLE) + "/quillfen.so";
    void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "lv2_descriptor"), nullptr);
    for (const char* hidden : {"QuillfenEntry", "CFRelease", "OpenAComponent", "AudioUnitRender",
                               "_ZN6AUBase12DoInitializeEv"})
        EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;
    dlclose(library);

    std::string dynamic;
    ASSERT_EQ(runCommand("readelf -d '" + binary + "'", &dynamic), 0) << "readelf (binutils)";
    EXPECT_EQ(dynamic.find("RPATH"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("RUNPATH"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("libQuillfen"), std::string::npos) << dynamic;
}

} // namespace
