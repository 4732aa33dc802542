// quillfen.clap through a CLAP host of ours: what the file offers, the parameters as the
// record describes them, renders with automation at sample positions compared sample for
// sample with `quillfen render`, the state (round trips, the preset library's old states,
// hostile bytes), the key input and the tempo from the transport; and Qtractor's scanner.
#include "ClapHost.h"
#include "Lv2TestSupport.h"
#include "host/HostUnit.h"
#include "lv2/QuillfenLv2Layout.h"
#include "platform/corefoundation/CFPropertyList.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

using namespace quillfen::claptest;
using quillfen::lv2test::HostEvent;
using quillfen::lv2test::Signal;
namespace lt = quillfen::lv2test;

namespace {

// Ids of the two plug-ins the file offers, built from the configured test id.
const std::string kStereoId = QUILLFEN_TEST_CLAP_ID ".stereo";
const std::string kMonoId = QUILLFEN_TEST_CLAP_ID ".mono";

// Records a failure with the loader's message but still returns, leaving the caller's ASSERT to
// stop the test on null.
std::unique_ptr<ClapFile> loadFile() {
    std::string error;
    auto file = ClapFile::load(QUILLFEN_TEST_CLAP_FILE, error);
    EXPECT_TRUE(file) << error;
    return file;
}

// Creates and activates at 48 kHz with blocks of up to 4096 frames unless told otherwise; a
// failure is recorded with create's message.
std::unique_ptr<ClapInstance> instance(const ClapFile& file, const std::string& id,
                                       double rate = 48000.0, uint32_t maxFrames = 4096) {
    std::string error;
    auto plugin = ClapInstance::create(file, id, rate, maxFrames, error);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

// A value as the record holds it (0 … 1) from the host's: words are stepped by index.
float recordValue(uint32_t id, double hostValue) {
    // Stepped parameters carry a word index in the host's range, truncated and mapped through
    // wordValue; continuous ones are already in the record's range.
    const ParameterInfo& p = kParameterTable[id];
    return p.words() ? p.wordValue(int32_t(hostValue)) : float(hostValue);
}

// Runs input through the plug-in in blocks of the lengths given (repeating), each event
// delivered in the block that holds its frame. allocations counts operator new in process.
Signal runBlocks(ClapInstance& plugin, const Signal& input, const std::vector<uint32_t>& blocks,
                 const std::vector<ParamEvent>& events, bool inPlace, long& allocations,
                 const Signal* key = nullptr) {
    const size_t channels = input.size(), frames = input[0].size();
    // In place, the output starts as a copy of the input, and the plug-in reads and writes the
    // same buffers.
    Signal output = inPlace ? input : Signal(channels, std::vector<float>(frames, 0.0f));
    std::vector<float*> in(channels), out(channels), keys(channels);
    allocations = 0;
    size_t next = 0;
    for (size_t at = 0, b = 0; at < frames; ++b) {
        // Block lengths cycle through blocks, and the last one is cut to what remains. A length of
        // 0 still makes a process call with no frames, and only b advances. With kBlocks, blocks
        // start at 0, 4096, 4097 (twice, the second one empty) and 4608.
        const auto n = uint32_t(std::min<size_t>(blocks[b % blocks.size()], frames - at));
        std::vector<ParamEvent> inBlock;
        // Events must be sorted by frame. Each block takes the events before at + n, with frames
        // made relative to the block start.
        for (; next < events.size() && events[next].frame < at + n; ++next)
            inBlock.push_back(
                {uint32_t(events[next].frame - at), events[next].id, events[next].value});
        for (size_t c = 0; c < channels; ++c) {
            out[c] = output[c].data() + at;
            in[c] = inPlace ? out[c] : const_cast<float*>(input[c].data()) + at;
            // Key pointers use the same offset as the audio, so the key stays aligned with the
            // input.
            if (key) keys[c] = const_cast<float*>((*key)[c].data()) + at;
        }
        std::vector<clap_event_param_value> told;
        // Room is reserved ahead, because the host's output list refuses pushes past capacity
        // rather than allocating inside process.
        told.reserve(64);
        EXPECT_EQ(plugin.process(in.data(), key ? keys.data() : nullptr, out.data(), n, inBlock,
                                 nullptr, {}, &told, &allocations),
                  CLAP_PROCESS_CONTINUE);
        // The host's own changes must not come back as output events.
        EXPECT_TRUE(told.empty()) << "the plug-in echoed the host's own changes";
        at += n;
    }
    return output;
}

// `quillfen render` of input with each event at its frame (or the component driven directly
// when the command is not built).
Signal reference(const Signal& input, int rate, const std::vector<ParamEvent>& events) {
    // Blocks that start at each event's frame carry the events to the command's automation.
    std::vector<uint32_t> frames = {0};
    // Events at the same frame share one block start. Events are assumed to be in frame order,
    // since each frame is compared only with the last start.
    for (const ParamEvent& e : events)
        if (e.frame != frames.back()) frames.push_back(e.frame);
    std::vector<uint32_t> blocks;
    for (size_t k = 1; k < frames.size(); ++k)
        blocks.push_back(frames[k] - frames[k - 1]);
    // The final block is the whole input length, so it reaches at least the end wherever it
    // starts. For example, events at 0, 0, 100 and 4096 give starts 0, 100 and 4096, and blocks
    // 100, 3996, then the full length.
    blocks.push_back(uint32_t(input[0].size()));
    std::vector<HostEvent> hostEvents;
    for (const ParamEvent& e : events) {
        // Each event is placed in the block that starts at its frame, with its value converted to
        // the record's range.
        const size_t block =
            size_t(std::find(frames.begin(), frames.end(), e.frame) - frames.begin());
        hostEvents.push_back(
            {block, HostEvent::Kind::Parameter, int32_t(e.id), recordValue(e.id, e.value)});
    }
    lt::TempFolder folder;
    const std::string in = folder.path("in.wav"), out = folder.path("reference.wav");
    EXPECT_TRUE(lt::writeWav(in, input, rate));
    std::string message;
    // The command's output is used when the command runs. A failure that comes with a message
    // fails the test, and either way the component is then driven directly.
    if (lt::renderWithCommand(in, out, blocks, hostEvents, message)) return lt::readWav(out);
    if (!message.empty()) ADD_FAILURE() << "quillfen render failed: " << message;
    return lt::renderThroughComponent(input, rate, blocks, hostEvents);
}

std::string difference(const Signal& a, const Signal& b) {
    if (a.size() != b.size()) return "channel counts differ";
    for (size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size()) return "frame counts differ";
        // Samples are compared for exact equality and the first mismatch is reported; an empty
        // string means the signals are identical.
        for (size_t i = 0; i < a[c].size(); ++i)
            if (a[c][i] != b[c][i])
                return "channel " + std::to_string(c) + " frame " + std::to_string(i) + ": " +
                       std::to_string(a[c][i]) + " ≠ " + std::to_string(b[c][i]);
    }
    return {};
}

// ---- What the file offers -----------------------------------------------------------------

TEST(ClapFile, OffersStereoAndMonoWithTheirPortsAndExtensions) {
    auto file = loadFile();
    ASSERT_TRUE(file);
    // The entry's CLAP version must be one this host accepts.
    EXPECT_TRUE(clapVersionIsCompatible(file->entry().clap_version));
    // An unknown factory id yields null.
    EXPECT_EQ(file->entry().get_factory("clap.no-such-factory"), nullptr);
    const auto descriptors = file->descriptors();
    ASSERT_EQ(descriptors.size(), 2u);

    const std::set<std::string> offered = {"clap.audio-ports", "clap.params", "clap.state",
                                           "clap.latency",     "clap.tail",   "clap.render"};
    // Index, id, channel count and name of each descriptor, stereo first.
    for (const auto& [index, id, channels, name] :
         {std::tuple{0, kStereoId, 2u, "Quillfen"}, std::tuple{1, kMonoId, 1u, "Quillfen Mono"}}) {
        SCOPED_TRACE(id);
        const clap_plugin_descriptor* d = descriptors[size_t(index)];
        EXPECT_EQ(d->id, id);
        EXPECT_STREQ(d->name, name);
        std::set<std::string> features;
        // Features are a null-terminated list of strings.
        for (const char* const* f = d->features; *f; ++f)
            features.insert(*f);
        EXPECT_TRUE(features.count("audio-effect") &&
                    features.count(channels == 2 ? "stereo" : "mono"));

        auto plugin = instance(*file, id);
        ASSERT_TRUE(plugin);
        // Each known extension must be offered exactly when it is in the offered set.
        for (const char* extension : kKnownExtensions)
            EXPECT_EQ(plugin->extension<void>(extension) != nullptr, offered.count(extension) > 0)
                << extension;

        const auto* ports = plugin->extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
        // Two inputs, main and key, and one output.
        ASSERT_EQ(ports->count(&plugin->plugin(), true), 2u);
        ASSERT_EQ(ports->count(&plugin->plugin(), false), 1u);
        clap_audio_port_info in{}, key{}, out{};
        ASSERT_TRUE(ports->get(&plugin->plugin(), 0, true, &in));
        ASSERT_TRUE(ports->get(&plugin->plugin(), 1, true, &key));
        ASSERT_TRUE(ports->get(&plugin->plugin(), 0, false, &out));
        // An index past the last input is refused.
        EXPECT_FALSE(ports->get(&plugin->plugin(), 2, true, &key));
        for (const clap_audio_port_info* port : {&in, &key, &out}) {
            EXPECT_EQ(port->channel_count, channels);
            EXPECT_STREQ(port->port_type, channels == 2 ? "stereo" : "mono");
        }
        EXPECT_TRUE(in.flags & CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_TRUE(out.flags & CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_FALSE(key.flags & CLAP_AUDIO_PORT_IS_MAIN) << "the key is a side chain";
        EXPECT_STREQ(key.name, "Key");

        const auto* latency = plugin->extension<clap_plugin_latency>(CLAP_EXT_LATENCY);
        EXPECT_EQ(latency->get(&plugin->plugin()), 0u);
        // The tail is the component's estimate, in frames at the rate in use.
        Component component = quillfen::lv2::registerQuillfenComponent();
        std::string error;
        auto unit = quillfen::host::HostUnit::open(component, error);
        ASSERT_TRUE(unit) << error;
        ASSERT_EQ(unit->prepare(channels, channels, 48000.0, 4096), noErr);
        const auto* tail = plugin->extension<clap_plugin_tail>(CLAP_EXT_TAIL);
        EXPECT_GT(unit->tailTime(), 0.0);
        EXPECT_EQ(tail->get(&plugin->plugin()), uint32_t(std::ceil(unit->tailTime() * 48000.0)));
        unit.reset();
        // The component is unregistered only after its unit is released.
        UnregisterComponent(component);

        const auto* render = plugin->extension<clap_plugin_render>(CLAP_EXT_RENDER);
        EXPECT_FALSE(render->has_hard_realtime_requirement(&plugin->plugin()));
        EXPECT_TRUE(render->set(&plugin->plugin(), CLAP_RENDER_OFFLINE));
    }
    // Creating a plug-in without a host is refused.
    EXPECT_EQ(file->factory()->create_plugin(file->factory(), nullptr, kStereoId.c_str()), nullptr);
}

TEST(ClapFile, ExportsOnlyItsEntryAndNeedsNoDrawingLibrary) {
    // Opened directly rather than through ClapFile, so that dlsym can be asked about names other
    // than the entry.
    void* library = dlopen(QUILLFEN_TEST_CLAP_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "clap_entry"), nullptr);
    // These internal names must not be exported from the library.
    for (const char* hidden : {"QuillfenEntry", "CFRelease", "OpenAComponent", "AudioUnitRender"})
        EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;
    dlclose(library);
    std::string dynamic;
    // readelf -d prints the dynamic section, which lists search paths and needed libraries.
    ASSERT_EQ(lt::runCommand("readelf -d '" QUILLFEN_TEST_CLAP_FILE "'", &dynamic), 0)
        << "readelf (binutils)";
    EXPECT_EQ(dynamic.find("RPATH"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("RUNPATH"), std::string::npos) << dynamic;
    // None of these libraries may appear among the needed ones.
    for (const char* needed : {"libQuillfen", "libcairo", "libX11", "libxcb"})
        EXPECT_EQ(dynamic.find(needed), std::string::npos) << needed << "\n" << dynamic;
}

// ---- Parameters ---------------------------------------------------------------------------

TEST(ClapParams, AreTheRecordsInOrderWithItsDefaultsAndWordsStepped) {
    auto file = loadFile();
    ASSERT_TRUE(file);
    auto plugin = instance(*file, kStereoId);
    ASSERT_TRUE(plugin);
    const auto* params = plugin->extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    // One parameter per record entry, each checked to have an id equal to its index.
    ASSERT_EQ(params->count(&plugin->plugin()), uint32_t(kNumParams));
    const std::set<std::string> groups = {"delay", "filter", "mix", "trigger"};
    for (uint32_t i = 0; i < uint32_t(kNumParams); ++i) {
        const ParameterInfo& p = kParameterTable[i];
        SCOPED_TRACE(p.name);
        clap_param_info info{};
        ASSERT_TRUE(params->get_info(&plugin->plugin(), i, &info));
        EXPECT_EQ(info.id, i);
        EXPECT_STREQ(info.name, p.hostName);
        // The module must be one of the four groups.
        EXPECT_TRUE(groups.count(info.module)) << info.module;
        EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
        EXPECT_EQ(bool(info.flags & CLAP_PARAM_IS_STEPPED), p.words());
        EXPECT_EQ(info.min_value, 0.0);
        // Stepped parameters range over word indices, so three words give 0 … 2; the others span 0
        // … 1.
        EXPECT_EQ(info.max_value, p.words() ? double(p.wordCount() - 1) : 1.0);
        // The host's default maps back to the record's default.
        EXPECT_EQ(recordValue(i, info.default_value), p.defaultValue);
        // The default is what a new instance holds.
        EXPECT_EQ(plugin->value(i), info.default_value);
    }
    clap_param_info info{};
    // An index equal to the count is past the end and is refused.
    EXPECT_FALSE(params->get_info(&plugin->plugin(), uint32_t(kNumParams), &info));
    EXPECT_STREQ(kParameterTable[kThreshold].name, "threshold");
    ASSERT_TRUE(params->get_info(&plugin->plugin(), kThreshold, &info));
    EXPECT_STREQ(info.module, "trigger");
}

TEST(ClapParams, TextsAreTheCommandsUnits) {
    auto file = loadFile();
    ASSERT_TRUE(file);
    // Not activated: values read at 44100 Hz, where 0.25 of a length is 250 ms.
    std::string error;
    // A rate of 0 makes create skip activation.
    auto plugin = ClapInstance::create(*file, kStereoId, 0.0, 0, error);
    ASSERT_TRUE(plugin) << error;
    const auto* params = plugin->extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    const clap_plugin* self = &plugin->plugin();
    struct Case {
        QuillfenParameter id;
        const char* text;  // as a user types it
        double value;      // the host's value
        const char* shown; // what value_to_text starts with
    };
    // Each case parses typed text, formats the value, then parses that formatted text again.
    const Case cases[] = {
        {kDelayLen, "250ms", 0.25, "250"},
        {kDelayLen, "0.25", 0.25, "250"},
        {kThreshold, "-20 dBFS", 0.1, "-20"},
        {kFilterType, "HP", 1.0, "HP"},
        {kSync, "1/8d", 8.0, "1/8d at 120 BPM"},
        {kDetector, "rms", 2.0, "rms"},
        {kAttack, "10ms", double(quillfen::valueOfUnit(kParameterTable[kAttack], 10.0)), "10 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double value = -1;
        ASSERT_TRUE(params->text_to_value(self, c.id, c.text, &value));
        EXPECT_NEAR(value, c.value, 1e-6);
        char text[64];
        ASSERT_TRUE(params->value_to_text(self, c.id, c.value, text, sizeof text));
        // rfind at position 0 succeeds only when the text starts with shown.
        EXPECT_EQ(std::string(text).rfind(c.shown, 0), 0u) << text;
        // Our own text reads back as the value.
        ASSERT_TRUE(params->text_to_value(self, c.id, text, &value)) << text;
        EXPECT_NEAR(value, c.value, 1e-3) << text;
    }
    double value = 0;
    // Three texts are refused: a word for a length, a level of 3 dBFS, and any text for an id past
    // the last.
    EXPECT_FALSE(params->text_to_value(self, kDelayLen, "long", &value));
    EXPECT_FALSE(params->text_to_value(self, kThreshold, "3 dBFS", &value));
    EXPECT_FALSE(params->text_to_value(self, kNumParams, "0.5", &value));
    char tiny[4];
    // A 4-byte buffer holds "up" and its terminator.
    ASSERT_TRUE(params->value_to_text(self, kDirection, 1.0, tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "up");
}

// Host changes through flush and process are taken (words by index), and never told back.
TEST(ClapParams, HostChangesAreTakenAndNotEchoed) {
    auto file = loadFile();
    ASSERT_TRUE(file);
    auto plugin = instance(*file, kMonoId);
    ASSERT_TRUE(plugin);
    std::vector<clap_event_param_value> told;
    told.reserve(64);
    // The last event names an id past the table; the other three must still be taken.
    plugin->flush({{0, kWet, 0.125}, {0, kSync, 7.0}, {0, kListen, 1.0}, {0, kNumParams, 1.0}},
                  &told);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(plugin->value(kWet), 0.125);
    EXPECT_EQ(plugin->value(kSync), 7.0);
    EXPECT_EQ(plugin->value(kListen), 1.0);
    std::vector<float> in(64, 0.0f), out(64);
    float* inputs[] = {in.data()};
    float* outputs[] = {out.data()};
    EXPECT_EQ(
        plugin->process(inputs, nullptr, outputs, 64, {{10, kDetector, 1.0}}, nullptr, {}, &told),
        CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(plugin->value(kDetector), 1.0);
}

// ---- Rendering ----------------------------------------------------------------------------

constexpr size_t kFrames = 60000;
// The largest block, 10000, matches the maxFrames the render test activates with. One cycle sums
// to 23768 frames, so 60000 frames go round the list more than twice, 0- and 1-frame blocks
// included.
const std::vector<uint32_t> kBlocks = {4096, 1, 0, 511, 512, 513, 37, 4096, 10000, 2, 1000, 3000};

// Settings under which the trigger opens and closes on the test signal, then changes at frames
// inside blocks and on their edges (4096 and 4097 start blocks; 9000 and 22222 do not).
const std::vector<ParamEvent> kAutomation = {
    {0, kTreshLength, 0.005}, {0, kDelayLen, 0.1},     {0, kDelayFb, 0.6},
    {0, kThreshold, 0.5},     {0, kDirection, 1.0},    {0, kWet, 0.8},
    {0, kFilterCutoff, 0.4},  {0, kFilterReso, 0.5},   {100, kDelayPan, 0.2},
    {4096, kFilterType, 1.0}, {4097, kDelayPan, 0.7},  {9000, kDirection, 0.0},
    {9000, kThreshold, 0.1},  {15001, kWet, 0.3},      {15001, kOutVol, 0.7},
    {22222, kDelayLen, 0.03}, {30000, kFilterType, 0}, {30500, kTreshLength, 0.0},
    {41234, kDelayFb, 0.95},  {41235, kDetector, 1.0}, {50000, kFade, 0.5},
};

// One rendering configuration: plug-in id, channel count, rate, and whether input and output share
// buffers.
struct RenderCase {
    const char* id;
    uint32_t channels;
    double rate;
    bool inPlace;
};
// Prints each case readably in gtest's messages.
void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << c.id << " at " << c.rate << (c.inPlace ? " in place" : "");
}

class ClapRender : public ::testing::TestWithParam<RenderCase> {};

TEST_P(ClapRender, AutomationAtSamplePositionsSoundsAsQuillfenRender) {
    const RenderCase& c = GetParam();
    auto file = loadFile();
    ASSERT_TRUE(file);
    // maxFrames of 10000 covers the largest block in kBlocks.
    auto plugin = instance(*file, c.id, c.rate, 10000);
    ASSERT_TRUE(plugin);
    const Signal input = lt::makeSignal(c.channels, kFrames);
    long allocations = -1;
    // runBlocks resets allocations to 0 and adds the count from each process call.
    const Signal output = runBlocks(*plugin, input, kBlocks, kAutomation, c.inPlace, allocations);
    EXPECT_EQ(allocations, 0) << "process allocated";
    // Compared sample for sample with the render command at the case's rate, with the same
    // automation.
    EXPECT_EQ(difference(output, reference(input, int(c.rate), kAutomation)), "");
}

const RenderCase kRenderCases[] = {
    {QUILLFEN_TEST_CLAP_ID ".stereo", 2, 44100.0, false},
    {QUILLFEN_TEST_CLAP_ID ".stereo", 2, 96000.0, true},
    {QUILLFEN_TEST_CLAP_ID ".mono", 1, 48000.0, false},
    {QUILLFEN_TEST_CLAP_ID ".mono", 1, 44100.0, true},
};
INSTANTIATE_TEST_SUITE_P(RatesAndBuffers, ClapRender, ::testing::ValuesIn(kRenderCases),
                         [](const auto& info) {
                             const RenderCase& c = info.param;
                             return std::string(c.channels == 2 ? "Stereo" : "Mono") +
                                    std::to_string(int(c.rate)) + (c.inPlace ? "InPlace" : "");
                         });

// After 2 s that opened the trigger and filled the line, reset (or deactivate and activate)
// gives what a new instance gives.
TEST(ClapRenderRestart, ResetAndReactivationSoundAsANewInstance) {
    auto file = loadFile();
    ASSERT_TRUE(file);
    // The first eight events, all at frame 0, are the settings that open the trigger on the test
    // signal.
    const std::vector<ParamEvent> settings(kAutomation.begin(), kAutomation.begin() + 8);
    const Signal input = lt::makeSignal(2, 20000);
    long allocations = 0;
    auto fresh = instance(*file, kStereoId, 44100.0, 512);
    ASSERT_TRUE(fresh);
    // Reference output: a new instance given the settings once, at frame 0.
    const Signal expected = runBlocks(*fresh, input, {512}, settings, false, allocations);
    for (const bool reactivate : {false, true}) {
        SCOPED_TRACE(reactivate ? "deactivate and activate" : "reset");
        auto used = instance(*file, kStereoId, 44100.0, 512);
        ASSERT_TRUE(used);
        // 2 s at 44.1 kHz is 88200 frames through the used instance.
        runBlocks(*used, lt::makeSignal(2, 2 * 44100), {512}, settings, false, allocations);
        // The next run sends no events, so both paths must keep the values set earlier while
        // sounding as a new instance does.
        if (reactivate) {
            used->deactivate();
            ASSERT_TRUE(used->activate(44100.0, 512));
        } else {
            used->plugin().reset(&used->plugin());
        }
        EXPECT_EQ(difference(runBlocks(*used, input, {512}, {}, false, allocations), expected), "");
    }
}

// ---- The key and the tempo ----------------------------------------------------------------

TEST(ClapKey, TheKeyInputSoundsAsQuillfenRenderWithTheKey) {
    // Skipped when the command is not built, since the reference needs it with --key.
    if (access(QUILLFEN_TEST_COMMAND, X_OK) != 0) GTEST_SKIP() << "quillfen is not built";
    auto file = loadFile();
    ASSERT_TRUE(file);
    constexpr size_t kKeyFrames = 20000;
    const std::vector<ParamEvent> settings = {{0, kListen, 1.0},        {0, kThreshold, 0.3},
                                              {0, kTreshLength, 0.002}, {0, kDirection, 1.0},
                                              {0, kWet, 0.8},           {0, kDelayLen, 0.1}};
    for (const auto& [id, channels] : {std::pair{kStereoId, 2u}, std::pair{kMonoId, 1u}}) {
        std::vector<Signal> outputs;
        for (const bool connected : {true, false}) {
            SCOPED_TRACE(id + (connected ? ", key" : ", no key"));
            auto plugin = instance(*file, id, 44100.0, 4096);
            ASSERT_TRUE(plugin);
            const Signal input = lt::makeSignal(channels, kKeyFrames);
            Signal key = lt::makeSignal(channels, kKeyFrames);
            // The key is the test signal reversed, so it differs from the input it keys.
            for (auto& channel : key)
                std::reverse(channel.begin(), channel.end());
            long allocations = 0;
            // Irregular blocks, one of them 0 frames, test that the key stays aligned.
            const Signal output = runBlocks(*plugin, input, {300, 1, 4096, 513, 0, 77}, settings,
                                            false, allocations, connected ? &key : nullptr);
            lt::TempFolder folder;
            ASSERT_TRUE(lt::writeWav(folder.path("in.wav"), input, 44100));
            ASSERT_TRUE(lt::writeWav(folder.path("key.wav"), key, 44100));
            std::ostringstream command;
            // The command line mirrors settings; listen=key stands for kListen at 1.
            command << QUILLFEN_TEST_COMMAND << " render '" << folder.path("in.wav") << "' '"
                    << folder.path("ref.wav") << "' --tail 0 --set listen=key --set threshold=0.3 "
                    << "--set tresh.length=0.002 --set direction=1 --set wet=0.8 "
                    << "--set delay-len=0.1";
            if (connected) command << " --key '" << folder.path("key.wav") << "'";
            std::string log;
            ASSERT_EQ(lt::runCommand(command.str() + " 2>&1", &log), 0) << command.str() << log;
            EXPECT_EQ(difference(output, lt::readWav(folder.path("ref.wav"))), "");
            outputs.push_back(output);
        }
        // Output with the key and output without it must differ, or the key is not being used.
        EXPECT_NE(outputs[0], outputs[1]) << "the key should be heard";
    }
}

// Impulses at 0 and 1 s, wet 1 and sync 1/8: the first echo an eighth at 120 BPM (no transport
// yet), the second an eighth at the tempo the transport gives from the block after 0.5 s (as
// the block's transport or as an event inside the block before), or 120 BPM when it gives none.
TEST(ClapTempo, ASyncedEchoFollowsTheTransport) {
    auto file = loadFile();
    ASSERT_TRUE(file);
    // With 480-frame blocks, the late part starts at frame 24000, at block 50 counting from 0.
    constexpr uint32_t kBlock = 480, kSecond = 48000;
    struct Case {
        const char* how;
        bool inProcess; // the transport as the process call's, else as an event in the block
        uint32_t flags;
        size_t lag; // of the second echo, frames
    };
    // At 150 BPM an eighth is 0.2 s, or 9600 frames; at 120 BPM it is 0.25 s, or 12000 frames.
    const Case cases[] = {
        {"block transport at 150 BPM", true, CLAP_TRANSPORT_HAS_TEMPO, kSecond * 60 / 150 / 2},
        {"transport event at 150 BPM", false, CLAP_TRANSPORT_HAS_TEMPO, kSecond * 60 / 150 / 2},
        {"transport without a tempo", true, CLAP_TRANSPORT_IS_PLAYING, kSecond / 4},
    };
    // Word 7 of sync is 1/8, the value flushed below.
    ASSERT_STREQ(kParameterTable[kSync].word(7), "1/8");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        auto plugin = instance(*file, kMonoId, 48000.0, kBlock);
        ASSERT_TRUE(plugin);
        // Feedback 0 leaves one echo per impulse, so the first sound after each impulse is its
        // echo.
        plugin->flush({{0, kWet, 1.0}, {0, kDelayFb, 0.0}, {0, kTreshLength, 0.0}, {0, kSync, 7}});
        std::vector<float> in(2 * kSecond, 0.0f), out(2 * kSecond, 0.0f);
        in[0] = in[kSecond] = 0.5f;
        clap_event_transport transport{};
        // A time of 100 places the event at frame 100 of its block when it is sent as an event.
        transport.header = {sizeof transport, 100, kClapCoreEventSpace, CLAP_EVENT_TRANSPORT, 0};
        // Without the tempo flag the tempo field is not valid, so the 150 set below must be
        // disregarded.
        transport.flags = c.flags;
        transport.tempo = 150.0;
        for (uint32_t at = 0; at < 2 * kSecond; at += kBlock) {
            float* inputs[] = {in.data() + at};
            float* outputs[] = {out.data() + at};
            // The transport is given only from 0.5 s on, so the echo of the first impulse uses the
            // default tempo.
            const bool late = at >= kSecond / 2;
            std::vector<const clap_event_header*> extra;
            if (late && !c.inProcess) extra.push_back(&transport.header);
            plugin->process(inputs, nullptr, outputs, kBlock, {},
                            late && c.inProcess ? &transport : nullptr, extra);
        }
        // Frames from frame to the next sample louder than 1e-3, or 0 when there is none.
        const auto echoAfter = [&](size_t frame) {
            for (size_t i = frame + 1; i < out.size(); ++i)
                if (std::fabs(out[i]) > 1e-3f) return i - frame;
            return size_t(0);
        };
        EXPECT_EQ(echoAfter(0), size_t(kSecond / 4));
        EXPECT_EQ(echoAfter(kSecond), c.lag);
    }
}

// ---- State --------------------------------------------------------------------------------

// Every parameter away from its default, the later ones included.
const std::vector<ParamEvent> kAwayFromDefaults = {
    {0, kWet, 0.9},           {0, kDelayPan, 0.1},     {0, kDelayLen, 0.07},  {0, kDelayFb, 0.3},
    {0, kFilterCutoff, 0.35}, {0, kFilterReso, 0.6},   {0, kFilterType, 1},   {0, kOutVol, 0.8},
    {0, kThreshold, 0.2},     {0, kTreshLength, 0.01}, {0, kDirection, 1},    {0, kDetector, 2},
    {0, kAttack, 0.3},        {0, kRelease, 0.2},      {0, kHysteresis, 0.5}, {0, kTiming, 1},
    {0, kFade, 0.4},          {0, kDuck, 0},           {0, kSync, 9},         {0, kListen, 1},
};

TEST(ClapState, RoundTripsEveryParameterAndTheSound) {
    auto file = loadFile();
    ASSERT_TRUE(file);
    auto saved = instance(*file, kStereoId, 44100.0, 512);
    auto loaded = instance(*file, kStereoId, 44100.0, 512);
    ASSERT_TRUE(saved && loaded);
    // The values are flushed into the plug-in before saving.
    saved->flush(kAwayFromDefaults);
    const std::vector<uint8_t> state = saved->saveState();
    ASSERT_FALSE(state.empty());
    // Clears the rescans from creation, so the check below sees only those caused by loading.
    loaded->takeRescans();
    // Read in 100-byte chunks.
    ASSERT_TRUE(loaded->loadState(state, 100));
    EXPECT_EQ(loaded->values(), saved->values());
    EXPECT_TRUE(loaded->takeRescans() & CLAP_PARAM_RESCAN_VALUES) << "the host should rescan";
    // The loaded state saves back to the same bytes.
    EXPECT_EQ(loaded->saveState(), state);
    const Signal input = lt::makeSignal(2, 20000);
    long allocations = 0;
    // Both instances now render the same signal to identical output.
    EXPECT_EQ(difference(runBlocks(*saved, input, {512}, {}, false, allocations),
                         runBlocks(*loaded, input, {512}, {}, false, allocations)),
              "");
}

// Reads the whole file as bytes; a file that fails to open gives an empty vector.
std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A library preset is a state of the component: the plug-in takes the file's bytes as they
// are, to the values the component takes from it, and the parameters the file predates go
// to their defaults.
TEST(ClapState, LibraryPresetsLoadAsTheComponentLoadsThem) {
    auto file = loadFile();
    ASSERT_TRUE(file);
    Component component = quillfen::lv2::registerQuillfenComponent();
    std::string error;
    auto unit = quillfen::host::HostUnit::open(component, error);
    ASSERT_TRUE(unit) << error;
    size_t presets = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QUILLFEN_TEST_PRESET_LIBRARY)) {
        // Only preset files are read.
        if (entry.path().extension() != ".aupreset") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++presets;
        const std::vector<uint8_t> bytes = fileBytes(entry.path());
        // The bytes are parsed as a property list and restored into the component, whose
        // parameters are the reference.
        CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
        CFPropertyListRef list =
            CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
        CFRelease(data);
        ASSERT_TRUE(list);
        ASSERT_EQ(unit->restoreState(list), noErr);
        CFRelease(list);

        auto plugin = instance(*file, kStereoId);
        ASSERT_TRUE(plugin);
        // Moved away from defaults first, so parameters the preset lacks must be set back by
        // loading.
        plugin->flush(kAwayFromDefaults);
        ASSERT_TRUE(plugin->loadState(bytes));
        for (uint32_t i = 0; i < uint32_t(kNumParams); ++i) {
            AudioUnitParameterValue expected = 0;
            ASSERT_EQ(unit->getParameter(i, expected), noErr);
            // Compared in the record's range, with words mapped as recordValue does.
            EXPECT_EQ(recordValue(i, plugin->value(i)), expected) << kParameterTable[i].name;
        }
    }
    // At least one preset must have been found.
    EXPECT_GT(presets, 0u);
    unit.reset();
    UnregisterComponent(component);
}

// A state cut short at every length, bytes that are no state, and a stream that fails are
// refused, and the plug-in keeps every value it had.
TEST(ClapState, DamagedStatesAreRefusedWithNothingChanged) {
    auto file = loadFile();
    ASSERT_TRUE(file);
    auto source = instance(*file, kStereoId);
    ASSERT_TRUE(source);
    source->flush(kAwayFromDefaults);
    const std::vector<uint8_t> state = source->saveState();
    const std::string text(state.begin(), state.end());
    // Start of the 8-byte closing tag; a prefix of up to end + 7 bytes still stops short of it.
    const size_t end = text.rfind("</plist>");
    ASSERT_NE(end, std::string::npos);

    auto plugin = instance(*file, kStereoId);
    ASSERT_TRUE(plugin);
    plugin->flush({{0, kDelayLen, 0.33}, {0, kSync, 3}});
    const std::vector<double> before = plugin->values();
    // Covers every prefix from empty to one byte short of the full closing tag.
    for (size_t length = 0; length < end + 8; ++length) {
        ASSERT_FALSE(plugin->loadState({state.begin(), state.begin() + long(length)}))
            << length << " bytes";
    }
    // Non-text bytes, a run of one letter, and the plug-in binary itself.
    std::vector<std::vector<uint8_t>> garbage = {
        {0xff, 0xfe, 0x00, 0x01},
        std::vector<uint8_t>(5000, 'x'),
        fileBytes(QUILLFEN_TEST_CLAP_FILE),
    };
    std::string wrongKind = text; // a property list, but not of this component
    const size_t data = wrongKind.find("<key>data</key>");
    ASSERT_NE(data, std::string::npos);
    // Swapping the 15-byte data key keeps the list well formed while the data key is gone.
    wrongKind.replace(data, 15, "<key>atad</key>");
    garbage.emplace_back(wrongKind.begin(), wrongKind.end());
    for (const auto& bytes : garbage)
        EXPECT_FALSE(plugin->loadState(bytes)) << bytes.size() << " bytes";
    // The stream fails halfway through the state, read in 100-byte chunks.
    EXPECT_FALSE(plugin->loadState(state, 100, long(state.size() / 2))) << "a failing stream";
    // No refused load may have changed a value.
    EXPECT_EQ(plugin->values(), before);
}

// ---- Qtractor ------------------------------------------------------------------------------

// Qtractor's plug-in scanner (Debian qtractor 0.9.31) reads "CLAP:<file>" lines on its input
// and answers a line per plug-in: type, name, audio ins:outs, MIDI ins:outs, parameter
// ins:outs, flags, file, index and a hash.
TEST(ClapQtractor, TheScannerListsBothPlugins) {
#ifdef QUILLFEN_TEST_SANITIZED
    // Skipped in sanitized builds.
    GTEST_SKIP() << "Qtractor's scanner cannot load a plug-in built with sanitizers";
#endif
    const std::string scanner = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan";
    // The test fails when the scanner is not installed at this path.
    ASSERT_EQ(access(scanner.c_str(), X_OK), 0) << "Qtractor (Debian qtractor) is not installed";
    std::string out;
    // Feeds one CLAP: line naming the file into the scanner's input.
    ASSERT_EQ(lt::runCommand("echo 'CLAP:" QUILLFEN_TEST_CLAP_FILE "' | " + scanner, &out), 0);
    const std::string file = QUILLFEN_TEST_CLAP_FILE;
    const std::string params = std::to_string(kNumParams) + ":0";
    // Each plug-in's line holds its name, audio ins:outs, no MIDI, and the parameter count as
    // inputs with no outputs.
    EXPECT_NE(out.find("CLAP|Quillfen|2:2|0:0|" + params + "|"), std::string::npos) << out;
    EXPECT_NE(out.find("CLAP|Quillfen Mono|1:1|0:0|" + params + "|"), std::string::npos) << out;
    // The file followed by index 0 and index 1 shows that both plug-ins were listed from this
    // file.
    EXPECT_NE(out.find("|" + file + "|0|"), std::string::npos) << out;
    EXPECT_NE(out.find("|" + file + "|1|"), std::string::npos) << out;
}

} // namespace
