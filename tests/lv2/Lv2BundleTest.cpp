// quillfen.lv2 as a host and the LV2 tools find it: the plug-ins and their ports, the presets,
// valid Turtle, and a binary that exports one symbol and needs nothing of the build tree.
#include "LilvHost.h"
#include "Lv2TestSupport.h"
#include "host/HostUnit.h"
#include "host/PresetFile.h"
#include "lv2/QuillfenLv2Layout.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <gtest/gtest.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/presets/presets.h>
#include <lv2/units/units.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

using namespace quillfen::lv2test;
namespace qlv2 = quillfen::lv2;

namespace {

// One row of the parameterised suite: the URI the bundle must declare, the name lilv must report
// for it, and the channel count that the qlv2 layout functions take to compute every port index.
struct PluginCase {
    const char* uri;
    const char* name;
    uint32_t channels;
};

// Found by argument-dependent lookup, so gtest prints a failing case by its URI rather than as a
// dump of the struct's bytes.
void PrintTo(const PluginCase& c, std::ostream* os) {
    *os << c.uri;
}

// Only the plain plug-ins run through the parameterised suite; the keyed ones shift their later
// ports and are compared against these in Lv2KeyedBundle.
const PluginCase kPlugins[] = {
    {qlv2::kStereoUri, "Quillfen (stereo)", 2},
    {qlv2::kMonoUri, "Quillfen (mono)", 1},
};

// The symbols hosts and lv2apply address the parameters by (sessions store them).
const char* const kSymbols[kNumParams] = {
    "wet",         "delay_pan", "delay_len", "delay_fb",     "filter_cutoff", "filter_reso",
    "filter_type", "outvol",    "threshold", "tresh_length", "direction"};

// A port without a default, minimum or maximum gives a null node; this returns -1 for it instead
// of dereferencing null, so the comparison fails and reports the number.
float floatOf(const LilvNode* node) {
    return node ? lilv_node_as_float(node) : -1.0f;
}

// Each test gets a fresh world with the built bundle loaded. The ASSERT in SetUp ends the test
// when the URI is not found, so the test bodies use plugin without checking it.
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
    // world.uri keeps the class node in the world, so callers free nothing here.
    bool portIs(uint32_t index, const char* uri) {
        return lilv_port_is_a(plugin, port(index), world.uri(uri));
    }
    LilvHostWorld world;
    const LilvPlugin* plugin = nullptr;
};

// Checks the plug-in's name and port count, then, parameter by parameter, the port's position,
// class, symbol, name, comment, unit, range and scale points against kParameterTable.
TEST_P(Lv2Bundle, DescribesTheParametersFromTheTable) {
    const uint32_t channels = GetParam().channels;
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_STREQ(lilv_node_as_string(name), GetParam().name);
    lilv_node_free(name);
    // ASSERT rather than EXPECT: the loop below fetches ports at computed indices, which would be
    // out of range on a plug-in with fewer ports.
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), qlv2::portCount(channels));

    for (uint32_t parameter = 0; parameter < uint32_t(kNumParams); ++parameter) {
        const ParameterInfo& p = kParameterTable[parameter];
        SCOPED_TRACE(p.name);
        // The classic eleven at their own indices; the later ones after every earlier port.
        const uint32_t i = qlv2::parameterPort(channels, parameter);
        // (listen came after the time input; gate and the ones after it follow the tempo
        // output, and the key inputs in the keyed plug-ins.)
        EXPECT_EQ(i,
                  parameter < uint32_t(kNumClassicParams) ? parameter
                  : parameter >= uint32_t(kGate) ? qlv2::tempoPort(channels) + 1 + parameter - kGate
                  : parameter == uint32_t(kListen) ? qlv2::timePort(channels) + 1
                                                   : qlv2::meterPort(channels, qlv2::Meter::kEcho) +
                                                         1 + parameter - kNumClassicParams);
        // parameterOfPort must invert parameterPort for every parameter, or a port would be read
        // as the wrong parameter.
        EXPECT_EQ(qlv2::parameterOfPort(channels, i), parameter);
        EXPECT_TRUE(portIs(i, LILV_URI_CONTROL_PORT) && portIs(i, LILV_URI_INPUT_PORT));
        // Sessions store values under the symbols: they never change.
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port(i))), p.symbol);
        // Only the classic parameters are held to the fixed kSymbols list; the later ones are
        // checked against the table's symbol alone.
        if (parameter < uint32_t(kNumClassicParams)) {
            EXPECT_STREQ(p.symbol, kSymbols[parameter]);
        }
        LilvNode* portName = lilv_port_get_name(plugin, port(i));
        EXPECT_STREQ(lilv_node_as_string(portName), p.hostName);
        lilv_node_free(portName);
        // Exactly one rdfs:comment, and it must be the table's description word for word.
        LilvNodes* comment =
            lilv_port_get_value(plugin, port(i), world.uri(LILV_NS_RDFS "comment"));
        ASSERT_EQ(lilv_nodes_size(comment), 1u);
        EXPECT_STREQ(lilv_node_as_string(lilv_nodes_get_first(comment)), p.description);
        lilv_nodes_free(comment);
        // Times, differences and frequencies carry ms, dB and Hz; every other value is the
        // effect's own 0 … 1, with no unit (a host would print wet 0.8 as "0.800 %").
        const bool inUnits = p.ranged();
        // A ranged parameter has exactly one lv2:unit; an unranged one must have none, since hosts
        // would otherwise print a unit beside a plain 0 … 1 value.
        LilvNodes* unit = lilv_port_get_value(plugin, port(i), world.uri(LV2_UNITS__unit));
        EXPECT_EQ(lilv_nodes_size(unit), inUnits ? 1u : 0u);
        if (inUnits) {
            // Time maps to ms and frequency to Hz; any other ranged unit is taken as dB.
            EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(unit)),
                         p.unit == quillfen::ParameterUnit::kTime        ? LV2_UNITS__ms
                         : p.unit == quillfen::ParameterUnit::kFrequency ? LV2_UNITS__hz
                                                                         : LV2_UNITS__db);
        }
        lilv_nodes_free(unit);
        // lilv_port_get_range allocates the three nodes, which are freed below. The default goes
        // through qlv2::portValue, the same conversion used to write the port, and is compared
        // with FLOAT_EQ to allow rounding; the bounds are copied from the table and must match
        // exactly, or be 0 and 1 for unranged ports.
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port(i), &def, &min, &max);
        EXPECT_FLOAT_EQ(floatOf(def), qlv2::portValue(parameter, p.defaultValue));
        EXPECT_EQ(floatOf(min), inUnits ? p.low : 0.0f);
        EXPECT_EQ(floatOf(max), inUnits ? p.high : 1.0f);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);

        // Words are enumerations with their words at equal steps of 0 … 1.
        EXPECT_EQ(lilv_port_has_property(plugin, port(i), world.uri(LV2_CORE__enumeration)),
                  p.words());
        // Both maps are keyed and sorted by value, so the comparison does not depend on the order
        // in which lilv returns scale points.
        std::map<float, std::string> points, expected;
        LilvScalePoints* scale = lilv_port_get_scale_points(plugin, port(i));
        LILV_FOREACH(scale_points, it, scale) {
            const LilvScalePoint* point = lilv_scale_points_get(scale, it);
            points[lilv_node_as_float(lilv_scale_point_get_value(point))] =
                lilv_node_as_string(lilv_scale_point_get_label(point));
        }
        lilv_scale_points_free(scale);
        // The expected points come from the table's words; when the table gives none, the port
        // must have no scale points at all.
        for (int32_t w = 0; w < p.wordCount(); ++w)
            expected[p.wordValue(w)] = p.word(w);
        EXPECT_EQ(points, expected);
    }
}

// The enabled port must carry the lv2:enabled designation, be a toggle, and default to 1, so the
// effect runs when a host never touches it.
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

    // Input c sits at a fixed index, while output c depends on the channel count; both must be
    // audio ports of the right direction.
    for (uint32_t c = 0; c < channels; ++c) {
        EXPECT_TRUE(portIs(qlv2::inputPort(c), LILV_URI_AUDIO_PORT) &&
                    portIs(qlv2::inputPort(c), LILV_URI_INPUT_PORT));
        EXPECT_TRUE(portIs(qlv2::outputPort(channels, c), LILV_URI_AUDIO_PORT) &&
                    portIs(qlv2::outputPort(channels, c), LILV_URI_OUTPUT_PORT));
    }

    // The audio ports of each side are the plug-in's main stereo or mono group, each with its
    // channel, as hosts that map channels (GStreamer) require.
    const char* const groupClass =
        channels == 2 ? LV2_PORT_GROUPS__StereoGroup : LV2_PORT_GROUPS__MonoGroup;
    // Indexed by channels - 1: mono has only center, stereo has left and right. With channels 2
    // and c 1, the expected designation is right.
    const char* const designations[2][2] = {{LV2_PORT_GROUPS__center, nullptr},
                                            {LV2_PORT_GROUPS__left, LV2_PORT_GROUPS__right}};
    // Pass 0 checks the main input group and pass 1 the main output group.
    for (int output = 0; output < 2; ++output) {
        SCOPED_TRACE(output ? "output" : "input");
        LilvNodes* main = lilv_plugin_get_value(
            plugin, world.uri(output ? LV2_PORT_GROUPS__mainOutput : LV2_PORT_GROUPS__mainInput));
        ASSERT_EQ(lilv_nodes_size(main), 1u);
        const LilvNode* group = lilv_nodes_get_first(main);
        // The group's own description is loaded before its rdf:type statements are asked about.
        lilv_world_load_resource(world.world(), group);
        EXPECT_TRUE(lilv_world_ask(world.world(), group, world.uri(LILV_NS_RDF "type"),
                                   world.uri(groupClass)));
        EXPECT_TRUE(lilv_world_ask(
            world.world(), group, world.uri(LILV_NS_RDF "type"),
            world.uri(output ? LV2_PORT_GROUPS__OutputGroup : LV2_PORT_GROUPS__InputGroup)));
        // Every audio port of this side must name that same group, exactly once, and carry its
        // channel's designation.
        for (uint32_t c = 0; c < channels; ++c) {
            const uint32_t index = output ? qlv2::outputPort(channels, c) : qlv2::inputPort(c);
            LilvNodes* portGroup =
                lilv_port_get_value(plugin, port(index), world.uri(LV2_PORT_GROUPS__group));
            ASSERT_EQ(lilv_nodes_size(portGroup), 1u) << "port " << index;
            EXPECT_TRUE(lilv_node_equals(lilv_nodes_get_first(portGroup), group));
            lilv_nodes_free(portGroup);
            LilvNodes* channel =
                lilv_port_get_value(plugin, port(index), world.uri(LV2_CORE__designation));
            ASSERT_EQ(lilv_nodes_size(channel), 1u) << "port " << index;
            EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(channel)),
                         designations[channels - 1][c]);
            lilv_nodes_free(channel);
        }
        lilv_nodes_free(main);
    }
    // The Turtle must declare the state interface as extension data.
    EXPECT_TRUE(lilv_plugin_has_extension_data(plugin, world.uri(LV2_STATE__interface)));
}

// The Turtle's version is the bundle version's minor and patch numbers.
TEST_P(Lv2Bundle, CarriesTheBundleVersion) {
    // sscanf returns 3 only when all three numbers parse. major is read only to reach minor and
    // patch; it is not compared.
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(quillfen::identity::kBundleVersion, "%u.%u.%u", &major, &minor, &patch),
              3);
    // lv2:minorVersion carries the minor number and lv2:microVersion the patch, so "1.4.2" must
    // give 4 and 2.
    for (auto [uri, expected] :
         {std::pair{LV2_CORE__minorVersion, minor}, std::pair{LV2_CORE__microVersion, patch}}) {
        LilvNodes* values = lilv_plugin_get_value(plugin, world.uri(uri));
        ASSERT_EQ(lilv_nodes_size(values), 1u) << uri;
        EXPECT_EQ(lilv_node_as_int(lilv_nodes_get_first(values)), int(expected)) << uri;
        lilv_nodes_free(values);
    }
}

// Every preset lilv relates to the plug-in is either a factory program or a file of the preset
// library, and its port values must equal those a hosted unit shows after choosing that program or
// restoring that file.
TEST_P(Lv2Bundle, PresetsAreTheComponentsProgramsAndTheLibrary) {
    // The programs as the component gives them to any host.
    Component component = qlv2::registerQuillfenComponent();
    std::string error;
    // A unit prepared with 2 inputs, 2 outputs, 44.1 kHz and 512-frame blocks. factoryPresets
    // returns pairs: first is what choosePreset takes, second is the name the preset label must
    // equal.
    auto unit = quillfen::host::HostUnit::open(component, error);
    ASSERT_TRUE(unit) << error;
    ASSERT_EQ(unit->prepare(2, 2, 44100.0, 512), noErr);
    const auto programs = unit->factoryPresets();
    ASSERT_EQ(programs.size(), size_t(kNumPrograms));
    std::vector<quillfen::host::LibraryPreset> library;
    std::vector<std::string> skipped;
    ASSERT_TRUE(
        quillfen::host::readPresetLibrary(QUILLFEN_TEST_PRESET_LIBRARY, library, skipped, error))
        << error;
    // The streamed message is evaluated only when the assertion fails, that is, when skipped is
    // not empty, so front() is never called on an empty vector.
    ASSERT_TRUE(skipped.empty()) << skipped.front();
    ASSERT_GE(library.size(), 8u);
    const std::string libraryPrefix = "urn:veldrani:quillfen:library:";
    // Library presets are restored into a unit of their own: a restore rewrites the current
    // program, which the programs' checks read.
    auto restored = quillfen::host::HostUnit::open(component, error);
    ASSERT_TRUE(restored) << error;
    ASSERT_EQ(restored->prepare(2, 2, 44100.0, 512), noErr);

    // The preset count must be the programs plus every library file, with none extra and none
    // missing.
    LilvNodes* presets = lilv_plugin_get_related(plugin, world.uri(LV2_PRESETS__Preset));
    EXPECT_EQ(lilv_nodes_size(presets), size_t(kNumPrograms) + library.size());
    size_t fromLibrary = 0;
    LILV_FOREACH(nodes, it, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, it);
        const std::string uri = lilv_node_as_uri(preset);
        SCOPED_TRACE(uri);
        lilv_world_load_resource(world.world(), preset);
        // Builds a state from the preset's statements, mapping its URIs through the world's map;
        // emit_port_values then calls the lambda once per stored port value.
        LilvState* state = lilv_state_new_from_world(world.world(), world.map(), preset);
        ASSERT_NE(state, nullptr);
        const std::string label = lilv_state_get_label(state);
        std::map<std::string, float> values;
        lilv_state_emit_port_values(
            state,
            [](const char* symbol, void* out, const void* value, uint32_t size, uint32_t) {
                // Only float-sized values are recorded, keyed by port symbol. The size check at
                // the end requires exactly the parameter ports, so a preset that also stored
                // another float port would fail it.
                if (size == sizeof(float))
                    (*static_cast<std::map<std::string, float>*>(out))[symbol] =
                        *static_cast<const float*>(value);
            },
            &values);
        lilv_state_free(state);

        // A unit set up as the preset says: a program chosen, or a library file restored.
        quillfen::host::HostUnit* source = unit.get();
        // rfind with position 0 only matches at the start, so this is a prefix test. The rest of
        // the URI is the file stem: prefix + "Bright" must be <library>/Bright.aupreset.
        if (uri.rfind(libraryPrefix, 0) == 0) {
            const std::string file = std::string(QUILLFEN_TEST_PRESET_LIBRARY) + "/" +
                                     uri.substr(libraryPrefix.size()) + ".aupreset";
            const auto found = std::find_if(library.begin(), library.end(),
                                            [&](const auto& p) { return p.path == file; });
            ASSERT_NE(found, library.end());
            EXPECT_EQ(label, found->name);
            CFPropertyListRef saved = quillfen::host::createPropertyListFromFile(file, error);
            ASSERT_TRUE(saved) << error;
            EXPECT_EQ(restored->restoreState(saved), noErr);
            CFRelease(saved);
            source = restored.get();
            ++fromLibrary;
        } else {
            ASSERT_EQ(uri.rfind(qlv2::kPresetUriPrefix, 0), 0u);
            // The digits after the program prefix are the program number, e.g. prefix + "3"
            // selects programs[3].
            const int number = std::stoi(uri.substr(std::string(qlv2::kPresetUriPrefix).size()));
            ASSERT_TRUE(number >= 0 && number < kNumPrograms);
            EXPECT_EQ(label, programs[size_t(number)].second);
            ASSERT_EQ(unit->choosePreset(programs[size_t(number)].first), noErr);
        }
        // Exactly one value per parameter, so the lookups below never insert a default 0 for a
        // missing symbol.
        ASSERT_EQ(values.size(), size_t(kNumParams));
        for (uint32_t i = 0; i < uint32_t(kNumParams); ++i) {
            float expected = -1;
            // expected starts at -1 so that a value never written would show up. getParameter
            // gives the effect's own value, and portValue converts it to the port's unit before
            // comparing.
            ASSERT_EQ(source->getParameter(i, expected), noErr);
            // Ports carry times and differences in their units.
            EXPECT_FLOAT_EQ(values[kParameterTable[i].symbol], qlv2::portValue(i, expected))
                << kParameterTable[i].symbol;
        }
    }
    // Each library file must have been matched by exactly one preset URI.
    EXPECT_EQ(fromLibrary, library.size());
    lilv_nodes_free(presets);
    // Both units were opened from the component, so they are released before it is unregistered.
    unit.reset();
    restored.reset();
    UnregisterComponent(component);
}

// Names the instances Stereo and Mono; gtest requires parameter names that are unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Plugins, Lv2Bundle, ::testing::ValuesIn(kPlugins), [](const auto& info) {
    return info.param.channels == 2 ? "Stereo" : "Mono";
});

// The keyed plug-ins are the plain ones, port for port, with key inputs after every port the
// plug-ins had when the keyed ones came (after listen; later ports follow them): side-chain
// audio inputs a host may leave unconnected, in a group that is a side chain of the main input.
TEST(Lv2KeyedBundle, AddsSideChainKeyInputsAfterEveryOtherPort) {
    // The keyed plug-ins are checked against the plain ones in the same world, port for port.
    LilvHostWorld world;
    world.loadBundle(QUILLFEN_TEST_LV2_BUNDLE);
    const LilvNode* groupOf = world.uri(LV2_PORT_GROUPS__group);
    const struct {
        const char *keyed, *plain;
        uint32_t channels;
        std::vector<const char*> designations;
    } cases[] = {
        {qlv2::kStereoKeyUri, qlv2::kStereoUri, 2, {LV2_PORT_GROUPS__left, LV2_PORT_GROUPS__right}},
        {qlv2::kMonoKeyUri, qlv2::kMonoUri, 1, {LV2_PORT_GROUPS__center}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyed);
        const LilvPlugin* keyed = world.plugin(c.keyed);
        const LilvPlugin* plain = world.plugin(c.plain);
        ASSERT_TRUE(keyed && plain);
        // before is the first index after the listen port. Keyed ports below it match the plain
        // ones at the same index, and the rest shift up by the channel count: for stereo, plain
        // port before is keyed port before + 2.
        const uint32_t before = qlv2::parameterPort(c.channels, kListen) + 1;
        const uint32_t plainPorts = qlv2::portCount(c.channels);
        ASSERT_EQ(lilv_plugin_get_num_ports(plain), plainPorts);
        ASSERT_EQ(lilv_plugin_get_num_ports(keyed), plainPorts + c.channels);
        ASSERT_EQ(qlv2::portCount(c.channels, true), plainPorts + c.channels);
        for (uint32_t i = 0; i < plainPorts; ++i) {
            // k is where plain port i must sit in the keyed plug-in; both must carry the same
            // symbol.
            const uint32_t k = i < before ? i : i + c.channels;
            EXPECT_TRUE(lilv_node_equals(
                lilv_port_get_symbol(keyed, lilv_plugin_get_port_by_index(keyed, k)),
                lilv_port_get_symbol(plain, lilv_plugin_get_port_by_index(plain, i))))
                << "port " << i;
        }

        // The keyed plug-in's main input, which every key group must declare itself a side chain
        // of.
        LilvNodes* main = lilv_plugin_get_value(keyed, world.uri(LV2_PORT_GROUPS__mainInput));
        ASSERT_EQ(lilv_nodes_size(main), 1u);
        for (uint32_t k = 0; k < c.channels; ++k) {
            const uint32_t index = qlv2::keyPort(c.channels, k);
            const LilvPort* port = lilv_plugin_get_port_by_index(keyed, index);
            SCOPED_TRACE(lilv_node_as_string(lilv_port_get_symbol(keyed, port)));
            // Key k sits right after listen, at before + k.
            EXPECT_EQ(index, before + k);
            EXPECT_TRUE(lilv_port_is_a(keyed, port, world.uri(LILV_URI_AUDIO_PORT)) &&
                        lilv_port_is_a(keyed, port, world.uri(LILV_URI_INPUT_PORT)));
            // Marked as a side chain and as optional to connect, so a host may run the plug-in
            // with these ports left unconnected.
            EXPECT_TRUE(
                lilv_port_has_property(keyed, port, world.uri(LV2_CORE_PREFIX "isSideChain")));
            EXPECT_TRUE(
                lilv_port_has_property(keyed, port, world.uri(LV2_CORE__connectionOptional)));
            LilvNodes* designation =
                lilv_port_get_value(keyed, port, world.uri(LV2_CORE__designation));
            ASSERT_EQ(lilv_nodes_size(designation), 1u);
            EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(designation)), c.designations[k]);
            lilv_nodes_free(designation);
            LilvNodes* groups = lilv_port_get_value(keyed, port, groupOf);
            ASSERT_EQ(lilv_nodes_size(groups), 1u);
            const LilvNode* group = lilv_nodes_get_first(groups);
            lilv_world_load_resource(world.world(), group);
            EXPECT_TRUE(lilv_world_ask(world.world(), group,
                                       world.uri(LV2_PORT_GROUPS__sideChainOf),
                                       lilv_nodes_get_first(main)));
            EXPECT_TRUE(lilv_world_ask(world.world(), group, world.uri(LILV_NS_RDF "type"),
                                       world.uri(LV2_PORT_GROUPS__InputGroup)));
            lilv_nodes_free(groups);
        }
        lilv_nodes_free(main);
    }
}

// LV2's own vocabulary bundles (Debian: lv2-dev), known by what their manifests declare: the
// lv2:Specification and owl:Ontology classes. Other bundles (plug-ins of the system, whatever
// they declare of themselves) are not the schema to validate against.
// (A manifest says so with "a CLASS": the word a, white space, the class name.)
bool declaresClass(const std::string& manifest, const std::string& name) {
    // Reports whether manifest contains "a" followed by white space and then name as a whole word.
    // For each occurrence, it rejects one followed by a word character, walks back over white
    // space, requires at least one space and an 'a' before it, and rejects an 'a' that ends a
    // longer word. "<x> a lv2:Specification ;" matches; "data lv2:Specification" and "a
    // lv2:SpecificationX" do not.
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    // The search restarts one character after each hit, so every occurrence is tried, not only the
    // first.
    for (size_t at = manifest.find(name); at != std::string::npos;
         at = manifest.find(name, at + 1)) {
        const size_t end = at + name.size();
        if (end < manifest.size() && word(manifest[end])) continue;
        size_t before = at;
        while (before > 0 && space(manifest[before - 1]))
            --before;
        if (before == at || before == 0 || manifest[before - 1] != 'a') continue;
        if (before >= 2 && word(manifest[before - 2])) continue;
        return true;
    }
    return false;
}

// Collects the folders of the system LV2 directory whose manifest declares one of the two
// vocabulary classes. A folder without a manifest reads as an empty string and is skipped.
std::vector<std::filesystem::path> vocabularyBundles() {
    std::vector<std::filesystem::path> bundles;
    for (const auto& bundle : std::filesystem::directory_iterator(QUILLFEN_TEST_LV2_SYSTEM_DIR)) {
        std::ifstream file(bundle.path() / "manifest.ttl");
        const std::string manifest{std::istreambuf_iterator<char>(file), {}};
        if (declaresClass(manifest, "lv2:Specification") || declaresClass(manifest, "owl:Ontology"))
            bundles.push_back(bundle.path());
    }
    return bundles;
}

TEST(Lv2BundleTools, ListAndValidateTheBundle) {
    // The bundle's folder is a host's LV2 path as it is: lilv finds both plug-ins there and
    // has nothing to complain about.
    const std::string path = std::filesystem::path(QUILLFEN_TEST_LV2_BUNDLE).parent_path();
    std::string listing;
    // LV2_PATH holds only the bundle's parent folder. With stderr merged into the listing, any
    // warning lilv prints also breaks the exact match against the four URIs.
    if (runCommand("LV2_PATH='" + path + "' lv2ls 2>&1", &listing) == 0) {
        EXPECT_EQ(listing, std::string(qlv2::kMonoUri) + "\n" + qlv2::kMonoKeyUri + "\n" +
                               qlv2::kStereoUri + "\n" + qlv2::kStereoKeyUri + "\n");
    } else {
        // A missing lv2ls is recorded as a failure, but the schema validation below still runs.
        ADD_FAILURE() << "lv2ls (Debian lilv-utils) did not run";
    }

    // The Turtle against the LV2 schemas.
    const auto schemas = vocabularyBundles();
    std::ostringstream files;
    // Every .ttl of every vocabulary bundle, each quoted for the shell.
    for (const auto& bundle : schemas)
        for (const auto& file : std::filesystem::directory_iterator(bundle))
            if (file.path().extension() == ".ttl") files << " '" << file.path().string() << "'";
    // Without core.lv2 the validator would lack the core schema, so its absence is reported on its
    // own.
    EXPECT_TRUE(std::any_of(schemas.begin(), schemas.end(),
                            [](const auto& b) { return b.filename() == "core.lv2"; }))
        << "LV2's vocabulary bundles (Debian lv2-dev) are not in " << QUILLFEN_TEST_LV2_SYSTEM_DIR;
    // The bundle's three Turtle files are validated together with the schemas.
    for (const char* name : {"manifest.ttl", "quillfen.ttl", "presets.ttl"})
        files << " '" << QUILLFEN_TEST_LV2_BUNDLE << "/" << name << "'";
    std::string report;
    // Passing needs both a zero exit status and the report's own "Found 0 errors".
    const int status = runCommand("sord_validate -l" + files.str() + " 2>&1", &report);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("Found 0 errors"), std::string::npos) << report;
}

// RTLD_NOW resolves every symbol at load, so a missing dependency fails the dlopen. RTLD_LOCAL
// keeps the library's symbols out of the global scope.
TEST(Lv2BundleTools, BinaryExportsOnlyItsDescriptorAndNeedsNoDrawingLibrary) {
    const std::string binary = std::string(QUILLFEN_TEST_LV2_BUNDLE) + "/quillfen.so";
    void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // lv2_descriptor must be exported, and none of the listed symbols, including the mangled C++
    // one, may be visible.
    EXPECT_NE(dlsym(library, "lv2_descriptor"), nullptr);
    for (const char* hidden : {"QuillfenEntry", "CFRelease", "OpenAComponent", "AudioUnitRender",
                               "_ZN6AUBase12DoInitializeEv"})
        EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;
    dlclose(library);

    std::string dynamic;
    // readelf -d prints the dynamic section. Plain text search means any mention of RPATH, RUNPATH
    // or libQuillfen anywhere in it fails.
    ASSERT_EQ(runCommand("readelf -d '" + binary + "'", &dynamic), 0) << "readelf (binutils)";
    EXPECT_EQ(dynamic.find("RPATH"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("RUNPATH"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("libQuillfen"), std::string::npos) << dynamic;
    // The sound path loads no drawing: the editor is the UI binary's.
    for (const char* drawing : {"libcairo", "libX11", "libxcb"})
        EXPECT_EQ(dynamic.find(drawing), std::string::npos) << drawing << "\n" << dynamic;
}

} // namespace
