// What the effect learns of its host and the services it offers: host identification, time
// info, gestures and automation through an attached editor, the view list, the bus count.
#include "editor/AEffGUIEditor.h"
#include "effect/Quillfen.h"
#include "platform/corefoundation/CoreFoundation.h"
#include "support/Echo.h"
#include "support/TempFolder.h"
#include "support/UnitHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

// The component entry of the effect under test, handed to UnitHost so each test opens an instance
// through component dispatch.
extern "C" ComponentResult QuillfenEntry(ComponentParameters*, void*);

namespace {

// Exposes the two host flags of Quillfen. It is built without a component instance, so it sees
// whichever main bundle is current when it is constructed.
struct FlagProbe : Quillfen {
    FlagProbe() : Quillfen(nullptr) {}
    bool dp41() const { return hostIsDP41; }
    bool logic6() const { return hostIsLogic6; }
};

// Makes the process's main bundle a host with this identifier and version (null: absent).
class PretendHost {
public:
    // Writes an Info.plist holding only the keys given, then makes a bundle of the temporary
    // folder the process's main bundle. An effect built after this sees that identity and version.
    PretendHost(const char* identifier, const char* version) {
        std::filesystem::create_directories(dir / "Contents");
        std::ofstream plist(dir / "Contents" / "Info.plist");
        plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
        if (identifier)
            plist << "<key>CFBundleIdentifier</key><string>" << identifier << "</string>";
        if (version) plist << "<key>CFBundleVersion</key><string>" << version << "</string>";
        plist << "</dict></plist>\n";
        plist.close();
        std::string path = dir.string();
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8*>(path.c_str()), CFIndex(path.size()), true);
        CFBundleRef bundle = CFBundleCreate(nullptr, url);
        CFRelease(url);
        EXPECT_NE(bundle, nullptr);
        CFBundleSetMainBundle(bundle);
        if (bundle) CFRelease(bundle);
    }
    // Clears the main bundle before the members are destroyed, so no later effect meets a bundle
    // whose folder has been removed.
    ~PretendHost() { CFBundleSetMainBundle(nullptr); }

private:
    // Declared before dir, so it exists when dir is initialized from its path. Swapping the two
    // would read a folder not yet built.
    quillfen::test::TempFolder temporary{"quillfen-host"};
    std::filesystem::path dir = temporary.path;
};

// Only the exact DP identifier with a version starting 4.1 (4.1.2, and also 4.12) sets the first
// flag. Either Logic identifier with a version starting 6. sets the second. A bare 6, a later
// version, a suffixed identifier or a missing key sets neither.
TEST(HostIdentification, FlagsFollowTheHostsIdentityAndVersion) {
    const struct {
        const char* identifier;
        const char* version;
        bool dp41, logic6;
    } cases[] = {
        {"com.motu.DigitalPerformer", "4.1.2", true, false},
        {"com.motu.DigitalPerformer", "4.12", true, false},
        {"com.motu.DigitalPerformer", "4.0", false, false},
        {"com.motu.DigitalPerformer", nullptr, false, false},
        {"com.motu.DigitalPerformer.beta", "4.1.2", false, false},
        {"de.emagic.Logic", "6.0.1", false, true},
        {"com.emagic.Logic.pro", "6.4.2", false, true},
        {"de.emagic.Logic", "7.0.2", false, false},
        {"de.emagic.Logic", "16.0", false, false},
        {"de.emagic.Logic", "6", false, false},
        {nullptr, "6.0", false, false},
        // An identifier Mac Roman cannot hold gives no flag, never an earlier host's text.
        {"com.motu.DigitalPerformer\xE2\x86\x92", "4.1", false, false},
    };
    for (const auto& c : cases) {
        // The effect is constructed after its pretend host, so its construction reads this case's
        // bundle and no earlier one.
        PretendHost host(c.identifier, c.version);
        FlagProbe fx;
        EXPECT_EQ(fx.dp41(), c.dp41)
            << (c.identifier ? c.identifier : "-") << " " << (c.version ? c.version : "-");
        EXPECT_EQ(fx.logic6(), c.logic6)
            << (c.identifier ? c.identifier : "-") << " " << (c.version ? c.version : "-");
    }
    FlagProbe none; // no main bundle at all
    EXPECT_FALSE(none.dp41() || none.logic6());
}

// Under this host, the parameter info for the wet control reports its unit as a rate. The test
// releases the name string it receives with the info.
TEST(HostIdentification, DigitalPerformer41SeesContinuousParametersAsRates) {
    PretendHost pretend("com.motu.DigitalPerformer", "4.1");
    UnitHost host{&QuillfenEntry};
    AudioUnitParameterInfo info{};
    UInt32 size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ParameterInfo,
                                   kAudioUnitScope_Global, kWet, &info, &size),
              noErr);
    EXPECT_EQ(info.unit, kAudioUnitParameterUnit_Rate);
    CFRelease(info.cfNameString);
}

// canHostDo answers 1 only for an exact known capability; a trailing space or an empty string
// gives 0. The text is copied into a std::string because the method takes a writable char pointer.
TEST(HostServices, CanHostDoAndFileSelector) {
    FlagProbe fx;
    const struct {
        const char* text;
        SInt32 answer;
    } cases[] = {{"sizeWindow", 1},
                 {"openFileSelector", 1},
                 {"sizeWindow ", 0},
                 {"closeFileSelector", 0},
                 {"", 0}};
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(fx.canHostDo(text.data()), c.answer) << '"' << c.text << '"';
    }
    VstFileSelect request{};
    // Both opens answer 1 and both closes answer 0. With no editor attached, sizeWindow answers 0.
    EXPECT_EQ(fx.openFileSelector(&request), 1);
    EXPECT_EQ(fx.openFileSelector(&request), 1); // the first selector is not leaked
    EXPECT_EQ(fx.closeFileSelector(&request), 0);
    EXPECT_EQ(fx.closeFileSelector(&request), 0);
    EXPECT_EQ(fx.sizeWindow(100, 100), 0); // no editor attached
}

// The beat and tempo that hostUserData points to.
struct Transport {
    Float64 beat, tempo;
};

// Builds callbacks whose beat-and-tempo procedure reads the Transport through hostUserData. The
// captureless lambda converts to the plain function pointer the struct needs. The Transport must
// outlive every render or time query that can call it.
HostCallbackInfo transportCallbacks(Transport& transport) {
    HostCallbackInfo callbacks{};
    callbacks.hostUserData = &transport;
    callbacks.beatAndTempoProc = [](void* data, Float64* beat, Float64* tempo) -> OSStatus {
        *beat = static_cast<Transport*>(data)->beat;
        *tempo = static_cast<Transport*>(data)->tempo;
        return noErr;
    };
    return callbacks;
}

// getTimeInfo gives null until callbacks are set. After that it copies beat and tempo from the
// procedure into ppqPos and tempo, and sets a fixed flag word.
TEST(HostServices, TimeInfoComesFromTheHostsCallbacks) {
    UnitHost host{&QuillfenEntry};
    auto& fx = *static_cast<Quillfen*>(GetComponentInstanceStorage(host.unit));
    EXPECT_EQ(fx.getTimeInfo(0), nullptr);
    Transport transport{16.5, 120.0};
    const HostCallbackInfo callbacks = transportCallbacks(transport);
    ASSERT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_HostCallbacks,
                                   kAudioUnitScope_Global, 0, &callbacks, sizeof callbacks),
              noErr);
    VstTimeInfo* info = fx.getTimeInfo(0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->ppqPos, 16.5);
    EXPECT_EQ(info->tempo, 120.0);
    EXPECT_EQ(info->flags, 0x600);
}

// A synced delay follows the tempo the host's callback gives, from the block after it changes:
// the echo of an impulse (wet 1, so the output is the echo alone) lands a note later.
TEST(HostServices, ASyncedEchoFollowsTheTempoOfTheHostsCallback) {
    UnitHost host{&QuillfenEntry};
    ASSERT_EQ(host.prepare(1, 1), noErr);
    Transport transport{0.0, 120.0};
    const HostCallbackInfo callbacks = transportCallbacks(transport);
    ASSERT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_HostCallbacks,
                                   kAudioUnitScope_Global, 0, &callbacks, sizeof callbacks),
              noErr);
    // wordValue(7) turns the seventh sync choice into the value to set. word(7) is then checked to
    // be the eighth-note label.
    const ParameterInfo& sync = kParameterTable[kSync];
    // Wet 1, no feedback, a trigger that always holds (hold 0, down from full scale).
    for (auto [id, value] : {std::pair{kWet, 1.0f},
                             {kDelayFb, 0.0f},
                             {kTreshLength, 0.0f},
                             {kSync, sync.wordValue(7)}}) // 1/8
        ASSERT_EQ(AudioUnitSetParameter(host.unit, id, kAudioUnitScope_Global, 0, value, 0), noErr);
    ASSERT_STREQ(sync.word(7), "1/8");

    constexpr UInt32 kBlock = 512;
    // kSecond is 44 · 1024 = 45056 frames. kFrames is 6 · 512 · 44 = 135168, exactly 264 blocks,
    // so the loop ends at the end of the input.
    constexpr size_t kSecond = 44 * 1024, kFrames = 6 * kBlock * 44; // impulses at 0 and 1 s
    host.input = {std::vector<float>(kFrames, 0.0f)};
    // Two impulses of 0.5, at frame 0 and at frame 45056.
    host.input[0][0] = host.input[0][kSecond] = 0.5f;
    std::vector<float> out;
    while (host.cursor < kFrames) {
        // kSecond - kBlock = 44544 is the start of block 87, a multiple of 512, so the equality
        // holds once. The tempo changes before that block renders, one block ahead of the second
        // impulse.
        if (host.cursor == kSecond - kBlock) transport.tempo = 90.0; // before the second impulse
        ASSERT_EQ(host.render(kBlock), noErr);
        out.insert(out.end(), host.output[0].begin(), host.output[0].end());
    }
    // Lags in samples: 60 / 120 / 2 = 0.25 s, times 44100 is 11025; 60 / 90 / 2 = 0.3333 s, times
    // 44100 is 14700.
    EXPECT_EQ(quillfen::test::echoLag(out, 0), 11025u);       // an eighth at 120 BPM: 250 ms
    EXPECT_EQ(quillfen::test::echoLag(out, kSecond), 14700u); // at 90 BPM: 333.3 ms
}

// Two instances asking for the time on two render threads each read their own host's answer.
TEST(HostServices, TimeInfoOfInstancesOnTwoThreadsStaysApart) {
    // Two separate instances, the second opened under its own subtype code. Each gets its own
    // Transport with a different beat and tempo.
    UnitHost first{&QuillfenEntry}, second{&QuillfenEntry, FourCC("qts2")};
    Transport transports[2] = {{1.0, 90.0}, {2.0, 140.0}};
    UnitHost* hosts[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        const HostCallbackInfo callbacks = transportCallbacks(transports[i]);
        ASSERT_EQ(AudioUnitSetProperty(hosts[i]->unit, kAudioUnitProperty_HostCallbacks,
                                       kAudioUnitScope_Global, 0, &callbacks, sizeof callbacks),
                  noErr);
    }
    int mixed[2] = {0, 0};
    // Each call asks only its own instance 20000 times and counts any answer that is null or
    // differs from its own transport. Each counter has a single writer.
    auto ask = [&](int i) {
        auto& fx = *static_cast<Quillfen*>(GetComponentInstanceStorage(hosts[i]->unit));
        for (int n = 0; n < 20000; ++n) {
            const VstTimeInfo* info = fx.getTimeInfo(0);
            if (!info || info->ppqPos != transports[i].beat || info->tempo != transports[i].tempo)
                ++mixed[i];
        }
    };
    // The second instance is queried on a new thread while the main thread queries the first, so
    // the two runs overlap.
    std::thread other(ask, 1);
    ask(0);
    other.join();
    EXPECT_EQ(mixed[0], 0);
    EXPECT_EQ(mixed[1], 0);
}

TEST(HostServices, ViewListBusCountAndLatencyNotice) {
    UnitHost host{&QuillfenEntry};
    auto& fx = *static_cast<Quillfen*>(GetComponentInstanceStorage(host.unit));
    ComponentDescription views[2]{};
    UInt32 size = sizeof views;
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_GetUIComponentList,
                                   kAudioUnitScope_Global, 0, views, &size),
              noErr);
    // The buffer holds two descriptions but the returned size covers one, so exactly one view is
    // listed.
    ASSERT_EQ(size, sizeof(ComponentDescription));
    EXPECT_EQ(views[0].componentType, FourCC("auvw"));
    EXPECT_EQ(views[0].componentSubType, FourCC("vlQE"));
    EXPECT_EQ(views[0].componentManufacturer, FourCC("Veld"));
    EXPECT_EQ(views[0].componentFlags, 0u);

    UInt32 count = 2;
    // The bus count cannot be written as a property, and SetBusCount is refused once the unit is
    // prepared.
    EXPECT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_BusCount, kAudioUnitScope_Input, 0,
                                   &count, sizeof count),
              kAudioUnitErr_PropertyNotWritable);
    ASSERT_EQ(host.prepare(2, 2), noErr);
    EXPECT_EQ(fx.SetBusCount(kAudioUnitScope_Input, 2), kAudioUnitErr_Initialized);

    int heard = 0;
    ASSERT_EQ(addPropertyListener(
                  host.unit, kAudioUnitProperty_Latency,
                  [](void* refCon, AudioUnit, AudioUnitPropertyID, AudioUnitScope,
                     AudioUnitElement) { ++*static_cast<int*>(refCon); },
                  &heard),
              noErr);
    // After setInitialDelay, ioChanged answers true, and by then the latency listener has been
    // called exactly once.
    fx.setInitialDelay(64);
    EXPECT_TRUE(fx.ioChanged());
    EXPECT_EQ(heard, 1);
}

// Asks for the component's version by dispatching the version selector straight to the instance,
// as a host would.
UInt32 VersionOf(AudioUnit unit) {
    auto p = componentcall::make(kComponentVersionSelect);
    return UInt32(CallComponentDispatch(unit, &p));
}

TEST(ComponentEntry, OpenRecordsTheEffectAndErrorsBecomeStatuses) {
    UnitHost host{&QuillfenEntry};
    // Casting the storage up to AUBase and back with dynamic_cast confirms the stored object is
    // the Quillfen the entry opened.
    EXPECT_NE(dynamic_cast<Quillfen*>(static_cast<AUBase*>(
                  static_cast<Quillfen*>(GetComponentInstanceStorage(host.unit)))),
              nullptr);
    EXPECT_EQ(VersionOf(host.unit), 0x10001u);
}

// An effect whose construction fails in the ways a component can fail.
template <int Kind> struct FailingEffect : AudioEffectX {
    // Kind selects what the constructor throws: 0 a bad_alloc, 1 an AUStatusException, 2 a bare
    // OSErr, any other value a double. The constructor never completes.
    explicit FailingEffect(ComponentInstance ci) : AudioEffectX(ci, 1, 1) {
        if (Kind == 0) throw std::bad_alloc();
        if (Kind == 1) throw AUStatusException(kAudioUnitErr_InvalidElement);
        if (Kind == 2) throw OSErr(-43);
        throw 3.5;
    }
    void processReplacing(float**, float**, SInt32) override {}
};
// Routes dispatch to the generic entry point for this failing type, so opening the component runs
// the throwing constructor.
template <int Kind> ComponentResult FailingEntry(ComponentParameters* p, void* storage) {
    return ComponentEntryPoint<FailingEffect<Kind>>::Dispatch(
        p, static_cast<FailingEffect<Kind>*>(storage));
}

TEST(ComponentEntry, AFailedOpenAnswersItsStatusAndRecordsNothing) {
    const struct {
        ComponentRoutineProcPtr entry;
        OSErr status;
    } cases[] = {{&FailingEntry<0>, OSErr(memFullErr)},
                 {&FailingEntry<1>, OSErr(kAudioUnitErr_InvalidElement)},
                 {&FailingEntry<2>, -43},
                 {&FailingEntry<3>, -1}};
    // Each case registers a component and expects the open to return the mapped status with the
    // instance left null. A bad_alloc maps to memFullErr, an AU status or OSErr to itself, and
    // anything else to -1. The component is then unregistered so the next case can reuse the same
    // description.
    for (const auto& c : cases) {
        ComponentDescription desc{kAudioUnitType_Effect, FourCC("fail"), FourCC("Veld"), 0, 0};
        Component component = RegisterComponentEntry(&desc, c.entry, nullptr, 1);
        ComponentInstance instance = nullptr;
        EXPECT_EQ(OpenAComponent(component, &instance), c.status);
        EXPECT_EQ(instance, nullptr);
        UnregisterComponent(component);
    }
}

// An editor attached by hand: records what the effect tells it.
struct LoggingEditor : AEffGUIEditor {
    // Built with no effect. attach sets the effect pointer first and then registers the editor
    // with that effect.
    LoggingEditor() : AEffGUIEditor(nullptr) {}
    // log must point at a vector before the effect passes any parameter to the editor.
    void setParameter(SInt32 index, float value) override {
        char line[64];
        std::snprintf(line, sizeof line, "editor %d %.2f", int(index), double(value));
        log->push_back(line);
    }
    void attach(AudioEffectX* fx) {
        effect = fx;
        fx->setEditor(this);
    }
    std::vector<std::string>* log = nullptr;
};

// Records each parameter change the effect receives, then hands it on to Quillfen.
struct LoggingEffect : Quillfen {
    explicit LoggingEffect(ComponentInstance ci) : Quillfen(ci) {}
    void setParameter(SInt32 index, float value) override {
        char line[64];
        std::snprintf(line, sizeof line, "effect %d %.2f", int(index), double(value));
        log.push_back(line);
        Quillfen::setParameter(index, value);
    }
    std::vector<std::string> log;
};
ComponentResult LoggingEffectEntry(ComponentParameters* p, void* storage) {
    return ComponentEntryPoint<LoggingEffect>::Dispatch(p, static_cast<LoggingEffect*>(storage));
}

TEST(EditorPaths, AutomationTellsTheEditorFirstThenTheUnitAndOtherListeners) {
    UnitHost host{&LoggingEffectEntry};
    auto& fx = *static_cast<LoggingEffect*>(GetComponentInstanceStorage(host.unit));
    LoggingEditor editor;
    // Editor and effect write to one shared log, giving a single ordered record of who heard each
    // change.
    editor.log = &fx.log;
    editor.attach(&fx);

    struct Heard {
        void* sender = nullptr;
        AudioUnitParameterValue value = -1;
        int calls = 0;
    } other, own;
    auto proc = [](void* refCon, void* object, const AudioUnitParameter*,
                   AudioUnitParameterValue value) {
        auto* h = static_cast<Heard*>(refCon);
        h->sender = object;
        h->value = value;
        ++h->calls;
    };
    AUParameterListenerRef listener = nullptr;
    // A listener standing for other clients, registered on the feedback parameter alongside the
    // editor's own listener.
    ASSERT_EQ(AUListenerCreate(proc, &other, nullptr, nullptr, 0.1f, &listener), noErr);
    AudioUnitParameter fb{host.unit, kDelayFb, kAudioUnitScope_Global, 0};
    ASSERT_EQ(AUListenerAddParameter(listener, &other, &fb), noErr);
    ASSERT_EQ(AUListenerAddParameter(editor.GetParameterListener(), &own, &fb), noErr);

    fx.log.clear();
    // Automating feedback (index 3) tells the editor, then the effect, then the editor again. The
    // outside listener hears it once with 0.7, while the editor's listener is passed over.
    fx.setParameterAutomated(kDelayFb, 0.7f);
    EXPECT_EQ(fx.log,
              (std::vector<std::string>{"editor 3 0.70", "effect 3 0.70", "editor 3 0.70"}));
    EXPECT_EQ(other.calls, 1);
    EXPECT_EQ(other.value, 0.7f);
    EXPECT_EQ(own.calls, 0); // the sending listener is not told of its own change

    fx.log.clear();
    // An index one past the last parameter still reaches the editor and the effect. It adds no
    // second editor line and no notice to the outside listener.
    fx.setParameterAutomated(kNumParams, 0.2f);
    const std::string beyond = std::to_string(kNumParams);
    EXPECT_EQ(fx.log, (std::vector<std::string>{"editor " + beyond + " 0.20",
                                                "effect " + beyond + " 0.20"}));
    EXPECT_EQ(other.calls, 1);

    // The listener is disposed and the editor detached before the local editor is destroyed, so
    // the effect keeps no pointer to it.
    AUListenerDispose(listener);
    fx.setEditor(nullptr);
}

TEST(EditorPaths, GesturesReachTheHostsViewListener) {
    UnitHost host{&QuillfenEntry};
    auto& fx = *static_cast<Quillfen*>(GetComponentInstanceStorage(host.unit));
    struct Gesture {
        AudioUnitParameterID id;
        AudioUnitCarbonViewEventID event;
    };
    std::vector<Gesture> gestures;
    EXPECT_EQ(fx.beginEdit(2), 0); // no editor: nothing to tell
    LoggingEditor editor;
    std::vector<std::string> log;
    editor.log = &log;
    editor.attach(&fx);
    EXPECT_EQ(fx.beginEdit(2), 0); // no listener installed yet
    editor.SetEventListener(
        [](void* userData, AudioUnitCarbonView, const AudioUnitParameter* p,
           AudioUnitCarbonViewEventID event, const void* param) {
            EXPECT_EQ(param, nullptr);
            static_cast<std::vector<Gesture>*>(userData)->push_back({p->mParameterID, event});
        },
        &gestures);
    // With an editor and its listener in place, a begin and an end for a valid index reach the
    // listener as mouse down and mouse up.
    EXPECT_EQ(fx.beginEdit(2), 0);
    EXPECT_EQ(fx.endEdit(2), 0);
    // An index past the last parameter and a negative index both answer 0 but send nothing, so
    // only two gestures are recorded.
    EXPECT_EQ(fx.beginEdit(kNumParams), 0);
    EXPECT_EQ(fx.beginEdit(-1), 0);
    ASSERT_EQ(gestures.size(), 2u);
    EXPECT_EQ(gestures[0].id, 2u);
    EXPECT_EQ(gestures[0].event, kAudioUnitCarbonViewEvent_MouseDownInControl);
    EXPECT_EQ(gestures[1].event, kAudioUnitCarbonViewEvent_MouseUpInControl);
    fx.setEditor(nullptr);
}

} // namespace
