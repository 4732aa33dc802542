// The saved state through the LV2 state extension: the component's own dictionary, as an
// .aupreset holds it, surviving lilv's Turtle and restoring the sound; anything else refused
// without a change.
#include "LilvHost.h"
#include "Lv2TestSupport.h"
#include "host/HostUnit.h"
#include "lv2/QuillfenLv2Layout.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>

#include <atomic>
#include <thread>

using namespace quillfen::lv2test;
namespace qlv2 = quillfen::lv2;

namespace {

// Settings other than the defaults, applied before the first block.
const std::vector<HostEvent> kSettings = {
    {0, HostEvent::Kind::Parameter, kWet, 0.9f},
    {0, HostEvent::Kind::Parameter, kDelayLen, 0.07f},
    {0, HostEvent::Kind::Parameter, kTreshLength, 0.0f},
    {0, HostEvent::Kind::Parameter, kFilterType, 1.0f},
    {0, HostEvent::Kind::Parameter, kDelayFb, 0.7f},
    {0, HostEvent::Kind::Parameter, kThreshold, 0.2f},
};

// The saved state of the component, opened under description and given settings, as XML.
std::string componentState(OSType subtype, const std::vector<HostEvent>& settings) {
    // The effect is registered under the given subtype and the manufacturer code shown, with
    // QuillfenEntry as its entry, so that HostUnit opens the component directly, outside LV2, and
    // the test can compare against the XML that component saves.
    const ComponentDescription desc{kAudioUnitType_Effect, subtype, FourCC("Veld"), 0, 0};
    Component component = RegisterComponentEntry(&desc, &QuillfenEntry, CFSTR("test"), 1);
    std::string error, xml;
    // When the open fails, error carries the reason and the test records a failure. The xml then
    // stays empty, so a comparison against it fails rather than matching nothing.
    if (auto unit = quillfen::host::HostUnit::open(component, error)) {
        for (const HostEvent& e : settings)
            unit->setParameter(AudioUnitParameterID(e.parameter), e.value);
        CFPropertyListRef state = nullptr;
        EXPECT_EQ(unit->saveState(state), noErr);
        // The state is written as an XML property list, the form the plug-in's stored value is
        // compared with byte for byte. If writing fails, xml stays empty.
        if (CFDataRef data = CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0,
                                                      0, nullptr)) {
            xml.assign(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                       size_t(CFDataGetLength(data)));
            CFRelease(data);
        }
        if (state) CFRelease(state);
    } else {
        ADD_FAILURE() << error;
    }
    // The registration is undone on both paths, so each call leaves no component of its own
    // registered behind it.
    UnregisterComponent(component);
    return xml;
}

OSType quillfenSubtype() {
    return quillfen::identity::kSubtype;
}

// What the plug-in stores through its state interface.
struct Stored {
    // count lets a test check that save stores exactly one property. Each store overwrites key,
    // type, flags and value, so only the last property stored is kept.
    int count = 0;
    LV2_URID key = 0, type = 0;
    uint32_t flags = 0;
    std::string value;

    static LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value,
                                  size_t size, uint32_t type, uint32_t flags) {
        auto* self = static_cast<Stored*>(handle);
        ++self->count;
        self->key = key;
        self->type = type;
        self->flags = flags;
        // The copy takes size bytes, which includes any terminating zero the plug-in counts; the
        // expected strings in these tests append '\0' for that reason.
        self->value.assign(static_cast<const char*>(value), size);
        return LV2_STATE_SUCCESS;
    }
};

// What a state offers the plug-in on restore: one property, or none.
struct Offered {
    LV2_URID key = 0, type = 0;
    std::string value;

    static const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                                uint32_t* flags) {
        auto* self = static_cast<Offered*>(handle);
        // A default Offered has key 0, so every lookup finds nothing and the state offers no
        // property. Otherwise only its own key is answered, with its type and the pod and portable
        // flags, and the returned pointer into value lives as long as the Offered does.
        if (!self->key || key != self->key) return nullptr;
        *size = self->value.size();
        *type = self->type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return self->value.data();
    }
};

class Lv2State : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override { world.loadBundle(QUILLFEN_TEST_LV2_BUNDLE); }
    // The parameter is the channel count: 2 selects the stereo plug-in and any other value the
    // mono one.
    const char* uri() const { return GetParam() == 2 ? qlv2::kStereoUri : qlv2::kMonoUri; }

    // A fresh instance whose control ports have been handed to the component (a block of 0).
    std::unique_ptr<LilvHostInstance> instance(const std::vector<HostEvent>& settings = {}) {
        std::string error;
        auto plugin = LilvHostInstance::create(world, uri(), 48000.0, 0, error);
        EXPECT_TRUE(plugin) << error;
        if (!plugin) return nullptr;
        for (const HostEvent& e : settings)
            plugin->setControl(std::string(kParameterTable[e.parameter].symbol), e.value);
        float silence[2] = {};
        float* buffers[2] = {silence, silence + 1};
        // A run of no frames hands the control values to the component without reading audio. One
        // float per buffer therefore suffices, and a save afterwards reflects the settings.
        plugin->run(buffers, buffers, 0);
        return plugin;
    }

    // The state the plug-in saves, with its terminating zero.
    std::string saved(LilvHostInstance& plugin) {
        Stored stored;
        EXPECT_EQ(
            plugin.stateInterface()->save(plugin.handle(), Stored::store, &stored, 0, nullptr),
            LV2_STATE_SUCCESS);
        // The returned text keeps its terminating zero, so two saved states compare whole,
        // including their lengths.
        EXPECT_EQ(stored.count, 1);
        return stored.value;
    }

    LilvHostWorld world;
};

TEST_P(Lv2State, SavesTheComponentsDictionaryInOneVersionedProperty) {
    auto plugin = instance(kSettings);
    ASSERT_TRUE(plugin);
    Stored stored;
    ASSERT_EQ(plugin->stateInterface()->save(plugin->handle(), Stored::store, &stored, 0, nullptr),
              LV2_STATE_SUCCESS);
    EXPECT_EQ(stored.count, 1);
    EXPECT_EQ(stored.key, world.urid(qlv2::kStateKeyUri));
    EXPECT_EQ(stored.type, world.urid(LV2_ATOM__String));
    // Only the pod and portable bits are checked; any other flags the plug-in sets are left free.
    EXPECT_EQ(stored.flags & (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE),
              uint32_t(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    // The same XML a host of the component writes to an .aupreset, and its terminating zero.
    EXPECT_EQ(stored.value, componentState(quillfenSubtype(), kSettings) + '\0');
}

TEST_P(Lv2State, RestoredThroughLilvTurtleSoundsAsSaved) {
    const Signal input = makeSignal(GetParam(), 30000);
    const std::vector<uint32_t> blocks = {512};
    long allocations = 0;

    auto saving = instance();
    ASSERT_TRUE(saving);
    const Signal heard = runBlocks(*saving, input, blocks, kSettings, false, allocations);
    LilvState* state = saving->saveState();
    ASSERT_NE(state, nullptr);
    // The state goes through lilv's Turtle text and is parsed back, so the restore reads what a
    // host would write to a session file. The key URI must appear in that text.
    char* turtle = lilv_state_to_string(world.world(), world.map(), world.unmap(), state,
                                        "urn:quillfen-test:session", nullptr);
    lilv_state_free(state);
    ASSERT_NE(turtle, nullptr);
    EXPECT_NE(std::string(turtle).find(qlv2::kStateKeyUri), std::string::npos) << turtle;
    LilvState* reopened = lilv_state_new_from_string(world.world(), world.map(), turtle);
    lilv_free(turtle);
    ASSERT_NE(reopened, nullptr);

    // The state alone, without the port values, carries the settings into the component.
    auto restoring = instance();
    ASSERT_TRUE(restoring);
    restoring->restoreState(reopened, false);
    lilv_state_free(reopened);
    // Equal saved dictionaries show that the settings arrived before the sound is compared. The
    // replay passes no events, so only the restored state can make it match.
    EXPECT_EQ(saved(*restoring), saved(*saving));
    const Signal replayed = runBlocks(*restoring, input, blocks, {}, false, allocations);
    EXPECT_TRUE(replayed == heard);
}

TEST_P(Lv2State, RefusesWhatIsNotItsStateAndKeepsItsOwn) {
    auto plugin = instance();
    ASSERT_TRUE(plugin);
    const std::string before = saved(*plugin);
    const LV2_URID key = world.urid(qlv2::kStateKeyUri);
    const LV2_URID text = world.urid(LV2_ATOM__String);
    const std::string other = componentState(quillfenSubtype(), kSettings);
    const auto restore = [&](const Offered& offered) {
        return plugin->stateInterface()->restore(plugin->handle(), Offered::retrieve,
                                                 const_cast<Offered*>(&offered), 0, nullptr);
    };

    // With no property offered, retrieve returns null. The restore is accepted and changes
    // nothing.
    EXPECT_EQ(restore(Offered{}), LV2_STATE_SUCCESS) << "a state without the property";
    // The right key holding a valid document is still refused when its type is Chunk rather than
    // String.
    EXPECT_EQ(restore({key, world.urid(LV2_ATOM__Chunk), other + '\0'}), LV2_STATE_ERR_BAD_TYPE);
    EXPECT_NE(restore({key, text, std::string("not a property list") + '\0'}), LV2_STATE_SUCCESS);
    // A state saved by a component under a different subtype is refused.
    EXPECT_NE(restore({key, text, componentState(FourCC("qtst"), kSettings) + '\0'}),
              LV2_STATE_SUCCESS)
        << "another component's state";
    // Every text cut short of the document's end.
    const size_t end = other.find("</plist>");
    ASSERT_NE(end, std::string::npos);
    // Every prefix from empty up to one character short of the closing "</plist>" tag (8
    // characters long) must be refused.
    for (size_t length = 0; length < end + 8; ++length)
        ASSERT_NE(restore({key, text, other.substr(0, length) + '\0'}), LV2_STATE_SUCCESS)
            << "cut at " << length;
    // After all those refusals, the plug-in still saves exactly what it saved before.
    EXPECT_EQ(saved(*plugin), before);

    // The whole document is accepted, and the plug-in then saves it back byte for byte.
    EXPECT_EQ(restore({key, text, other + '\0'}), LV2_STATE_SUCCESS);
    EXPECT_EQ(saved(*plugin), other + '\0');
}

// A host may save while the audio thread runs; the saved state is whole each time.
TEST_P(Lv2State, SavesWhileTheAudioThreadRuns) {
    auto plugin = instance();
    ASSERT_TRUE(plugin);
    std::atomic<bool> running{true};
    std::thread audio([&] {
        std::vector<float> left(64), right(64);
        float* buffers[2] = {left.data(), right.data()};
        // Each block changes wet, cycling through 0 to 0.99, so the component's settings keep
        // moving while the saves below run.
        for (int block = 0; running; ++block) {
            plugin->setControl("wet", float(block % 100) / 100.0f);
            plugin->run(buffers, buffers, 64);
        }
    });
    for (int i = 0; i < 50; ++i) {
        Stored stored;
        ASSERT_EQ(
            plugin->stateInterface()->save(plugin->handle(), Stored::store, &stored, 0, nullptr),
            LV2_STATE_SUCCESS);
        // The terminating zero is dropped before parsing. Each save must read back as a
        // dictionary, not merely as some property list.
        CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(stored.value.data()),
                                      CFIndex(stored.value.size() - 1));
        CFPropertyListRef state = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
        EXPECT_TRUE(state && CFGetTypeID(state) == CFDictionaryGetTypeID());
        if (state) CFRelease(state);
        CFRelease(data);
    }
    // The audio thread stops only after the 50 saves, and it is joined before plugin goes out of
    // scope.
    running = false;
    audio.join();
}

INSTANTIATE_TEST_SUITE_P(Plugins, Lv2State, ::testing::Values(2u, 1u),
                         [](const auto& info) { return info.param == 2 ? "Stereo" : "Mono"; });

} // namespace
