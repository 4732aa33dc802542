// Factory presets and the saved state, driven through the component as a host would.
#include "effect/Quillfen.h"
#include "platform/corefoundation/CoreFoundation.h"
#include "support/UnitHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Exercises factory presets and the saved class-info state of Quillfen, and of a small
// chunk-keeping effect, entirely through component property calls. The Presets fixture owns one
// UnitHost per test, and its helpers wrap each host action: listing factory presets, choosing one,
// reading the current preset, getting and setting parameters, saving the state dictionary and
// restoring it into any unit. Tests usually call host.prepare first, because factory presets only
// appear after it. The saved dictionary holds identity numbers, a name, and a parameter block of
// 12 header bytes followed by 8 bytes per parameter. Many tests edit that dictionary to check
// which states are refused, and they use sentinel parameter values to prove that a refusal changes
// nothing.
extern "C" ComponentResult QuillfenEntry(ComponentParameters*, void*);

namespace {

// Each test gets a fresh unit; fx() reaches the Quillfen object behind it for direct checks.
struct Presets : ::testing::Test {
    UnitHost host{&QuillfenEntry};
    Quillfen& fx() { return *static_cast<Quillfen*>(GetComponentInstanceStorage(host.unit)); }

    // Each AUPreset record is copied out of the returned array, and the array is then released. An
    // empty array gives an empty vector.
    std::vector<AUPreset> factoryPresets() {
        CFArrayRef array = nullptr;
        UInt32 size = sizeof array;
        EXPECT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_FactoryPresets,
                                       kAudioUnitScope_Global, 0, &array, &size),
                  noErr);
        std::vector<AUPreset> out;
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
            out.push_back(*static_cast<const AUPreset*>(CFArrayGetValueAtIndex(array, i)));
        CFRelease(array);
        return out;
    }
    // The name may be null; with a non-null name, a valid preset number also renames that program.
    OSStatus choose(SInt32 number, CFStringRef name) {
        AUPreset preset{number, name};
        return AudioUnitSetProperty(host.unit, kAudioUnitProperty_PresentPreset,
                                    kAudioUnitScope_Global, 0, &preset, sizeof preset);
    }
    // CurrentPreset hands its name to the caller, so it is released here before the record is
    // returned.
    AUPreset current() {
        AUPreset preset{};
        UInt32 size = sizeof preset;
        EXPECT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_CurrentPreset,
                                       kAudioUnitScope_Global, 0, &preset, &size),
                  noErr);
        CFRelease(preset.presetName); // the caller owns the name handed out
        return preset;
    }
    // The value -1 is a sentinel so that a failed read shows up as a wrong value.
    float value(AudioUnitParameterID id) {
        AudioUnitParameterValue v = -1;
        EXPECT_EQ(AudioUnitGetParameter(host.unit, id, kAudioUnitScope_Global, 0, &v), noErr);
        return v;
    }
    void set(AudioUnitParameterID id, float v) {
        ASSERT_EQ(AudioUnitSetParameter(host.unit, id, kAudioUnitScope_Global, 0, v, 0), noErr);
    }
    // The state is cast to mutable so tests can edit it in place; the caller must release it.
    CFMutableDictionaryRef save() {
        CFPropertyListRef state = nullptr;
        UInt32 size = sizeof state;
        EXPECT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ClassInfo,
                                       kAudioUnitScope_Global, 0, &state, &size),
                  noErr);
        return (CFMutableDictionaryRef)state;
    }
    // Takes the unit explicitly so a state saved from one host can be restored into another.
    OSStatus restore(AudioUnit unit, CFPropertyListRef state) {
        return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                    &state, sizeof state);
    }
    std::vector<float> values() {
        std::vector<float> v;
        for (AudioUnitParameterID id = 0; id < kNumParams; ++id)
            v.push_back(value(id));
        return v;
    }
};

TEST_F(Presets, NoneBeforeInitialisationSixteenAfter) {
    // Before prepare the preset list is empty and even preset 0 is refused.
    EXPECT_TRUE(factoryPresets().empty());
    EXPECT_EQ(choose(0, nullptr), kAudioUnitErr_InvalidPropertyValue);

    ASSERT_EQ(host.prepare(2, 2), noErr);
    auto presets = factoryPresets();
    ASSERT_EQ(presets.size(), 16u);
    for (SInt32 i = 0; i < 16; ++i) {
        char expected[24];
        // Names use two digits, for example 3 gives "Init Preset 03".
        std::snprintf(expected, sizeof expected, "Init Preset %02d", int(i));
        EXPECT_EQ(presets[size_t(i)].presetNumber, i);
        EXPECT_EQ(cfText(presets[size_t(i)].presetName), expected);
    }
    // GetPresets accepts a null output pointer and still reports success.
    EXPECT_EQ(fx().GetPresets(nullptr), noErr);
}

TEST_F(Presets, ChoosingAPresetLoadsItsProgram) {
    ASSERT_EQ(host.prepare(2, 2), noErr);
    ASSERT_EQ(choose(3, nullptr), noErr); // program 3 is still at the defaults
    set(kDelayFb, 0.8f);                  // …and now holds 0.8
    ASSERT_EQ(choose(0, nullptr), noErr);
    // Program 0 still holds the default 0.4, so the 0.8 stayed with program 3.
    EXPECT_EQ(value(kDelayFb), 0.4f);

    ASSERT_EQ(choose(3, factoryPresets()[3].presetName), noErr);
    EXPECT_EQ(fx().getProgram(), 3);
    EXPECT_EQ(value(kDelayFb), 0.8f);
    EXPECT_EQ(current().presetNumber, 3);
    EXPECT_EQ(cfText(current().presetName), "Init Preset 03");

    const auto before = values();
    // 16 is one past the last preset; it is refused, and both the values and the chosen program
    // stay as they were.
    EXPECT_EQ(choose(16, nullptr), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(values(), before);
    EXPECT_EQ(fx().getProgram(), 3);
}

TEST_F(Presets, ANewNameRenamesTheProgramWithinTwentyTwoMacRomanCharacters) {
    ASSERT_EQ(host.prepare(2, 2), noErr);
    struct {
        const char* given; // UTF-8
        const char* program;
    } cases[] = {
        {"Slapback", "Slapback"},
        {"Caf\xC3\xA9 echo", "Caf\xC3\xA9 echo"},                      // é is in Mac Roman
        {"A name far longer than the room", "A name far longer than"}, // cut at 22
        {"Echo \xE2\x86\x92 gate", "Echo "},                           // → is not
    };
    for (const auto& c : cases) {
        CFStringRef name = CFStringCreateWithCString(nullptr, c.given, kCFStringEncodingUTF8);
        ASSERT_EQ(choose(3, name), noErr);
        // The buffer has room for the 22 program characters plus a terminator.
        char program[24];
        fx().getProgramName(program);
        CFStringRef shown = CFStringCreateWithCString(nullptr, program, kCFStringEncodingMacRoman);
        EXPECT_EQ(cfText(shown), c.program);
        // The preset list keeps the full UTF-8 name as given, even when the program name was cut.
        EXPECT_EQ(cfText(factoryPresets()[3].presetName), c.given);
        CFRelease(shown);
        CFRelease(name);
    }
    CFMutableDictionaryRef state = save();
    // The saved name is the last one given, in full, not the cut program name.
    EXPECT_EQ(cfText((CFStringRef)CFDictionaryGetValue(state, CFSTR("name"))),
              "Echo \xE2\x86\x92 gate");
    CFRelease(state);
}

TEST_F(Presets, SavedStateHoldsIdentityOneParameterBlockAndTheName) {
    CFMutableDictionaryRef state = save();
    // Before prepare the state has six keys and the name "Untitled".
    EXPECT_EQ(CFDictionaryGetCount(state), 6);
    EXPECT_EQ(cfText((CFStringRef)CFDictionaryGetValue(state, CFSTR("name"))), "Untitled");
    SInt32 type = 0, version = -1;
    CFNumberGetValue((CFNumberRef)CFDictionaryGetValue(state, CFSTR("type")), kCFNumberSInt32Type,
                     &type);
    CFNumberGetValue((CFNumberRef)CFDictionaryGetValue(state, CFSTR("version")),
                     kCFNumberSInt32Type, &version);
    EXPECT_EQ(OSType(type), kAudioUnitType_Effect);
    EXPECT_EQ(version, 0);
    auto data = (CFDataRef)CFDictionaryGetValue(state, CFSTR("data"));
    // The header is three big-endian 32-bit fields: scope, element and parameter count. Each entry
    // is an ID followed by a float, 4 bytes each.
    ASSERT_EQ(CFDataGetLength(data), 12 + 8 * kNumParams);
    const UInt8* b = CFDataGetBytePtr(data);
    // Global scope and element 0 are all zeros; the count sits in the last header byte.
    const UInt8 header[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, UInt8(kNumParams)};
    EXPECT_EQ(std::memcmp(b, header, 12), 0);
    // parameter 3 (delay-fb) = 0.4f, big-endian
    const UInt8 entry3[8] = {0, 0, 0, 3, 0x3E, 0xCC, 0xCC, 0xCD};
    EXPECT_EQ(std::memcmp(b + 12 + 3 * 8, entry3, 8), 0);
    // Quillfen keeps no chunk, so no apVSTData key is written.
    EXPECT_FALSE(CFDictionaryContainsKey(state, CFSTR("apVSTData")));
    CFRelease(state);

    ASSERT_EQ(host.prepare(2, 2), noErr);
    ASSERT_EQ(choose(5, nullptr), noErr);
    state = save();
    // Once a preset is chosen, its name becomes the saved name.
    EXPECT_EQ(cfText((CFStringRef)CFDictionaryGetValue(state, CFSTR("name"))), "Init Preset 05");
    CFRelease(state);
}

// A state saved before the listening parameters existed holds the eleven classic ones only:
// restored, it sets those and brings every later one back to its default, whatever the unit
// held before.
TEST_F(Presets, AStateFromBeforeTheListeningParametersRestoresThemAtTheirDefaults) {
    ASSERT_EQ(host.prepare(2, 2), noErr);
    set(kWet, 0.3f);
    // Wet is saved at 0.3, the value the restore must bring back.
    CFMutableDictionaryRef state = save();
    // The parameter block as the earlier version wrote it: its count, then eleven entries.
    auto data = (CFDataRef)CFDictionaryGetValue(state, CFSTR("data"));
    // Copies the header and the first eleven entries, then rewrites the count byte to 11.
    std::vector<UInt8> block(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + 12 + 8 * 11);
    block[11] = 11;
    CFDataRef old = CFDataCreate(nullptr, block.data(), CFIndex(block.size()));
    CFDictionarySetValue(state, CFSTR("data"), old);
    CFRelease(old);

    set(kWet, 0.9f);
    set(kDetector, 1.0f);
    set(kFade, 0.5f);
    set(kDuck, 0.0f);
    // The later parameters were set away from their defaults above, so a match with
    // kParameterTable proves the restore reset them.
    ASSERT_EQ(restore(host.unit, state), noErr);
    EXPECT_EQ(value(kWet), 0.3f);
    for (AudioUnitParameterID id = kNumClassicParams; id < kNumParams; ++id)
        EXPECT_EQ(value(id), kParameterTable[id].defaultValue) << kParameterTable[id].name;
    CFRelease(state);
}

TEST_F(Presets, SaveWriteReadRestoreBringsValuesAndNameBack) {
    ASSERT_EQ(host.prepare(2, 2), noErr);
    CFStringRef name = CFStringCreateWithCString(nullptr, "Dusty", kCFStringEncodingUTF8);
    ASSERT_EQ(choose(2, name), noErr);
    CFRelease(name);
    const float chosen[kNumParams] = {0.1f,  0.2f, 0.3f, 0.45f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f,
                                      0.25f, 1.0f, 0.5f, 0.3f,  0.7f, 0.2f, 1.0f, 0.4f, 0.0f};
    for (AudioUnitParameterID id = 0; id < kNumParams; ++id)
        set(id, chosen[id]);
    // The count is taken before anything is saved; the inner block then releases everything it
    // made, including the second host, before the final comparison.
    const CFIndex live = CFRuntimeLiveObjectCount();
    {
        CFMutableDictionaryRef state = save();
        // A round trip through XML checks that the state survives as a plain property list.
        CFDataRef xml =
            CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
        CFRelease(state);
        ASSERT_NE(xml, nullptr);
        CFPropertyListRef read = CFPropertyListCreateWithData(nullptr, xml, 0, nullptr, nullptr);
        CFRelease(xml);
        ASSERT_NE(read, nullptr);

        UnitHost fresh{&QuillfenEntry, FourCC("qtst")};
        std::vector<AudioUnitPropertyID> heard;
        // The listener records each property ID it hears into the vector passed as refCon, in
        // order.
        auto listener = [](void* refCon, AudioUnit, AudioUnitPropertyID id, AudioUnitScope,
                           AudioUnitElement) {
            static_cast<std::vector<AudioUnitPropertyID>*>(refCon)->push_back(id);
        };
        for (AudioUnitPropertyID id :
             {kAudioUnitProperty_CurrentPreset, kAudioUnitProperty_PresentPreset})
            addPropertyListener(fresh.unit, id, listener, &heard);
        // Restoring into a second, fresh host must rebuild every value from the state alone.
        ASSERT_EQ(restore(fresh.unit, read), noErr);
        CFRelease(read);
        auto& restored = *static_cast<Quillfen*>(GetComponentInstanceStorage(fresh.unit));
        for (SInt32 i = 0; i < kNumParams; ++i)
            EXPECT_EQ(restored.getParameter(i), chosen[i]) << i;
        AUPreset now{};
        UInt32 size = sizeof now;
        AudioUnitGetProperty(fresh.unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global,
                             0, &now, &size);
        // A restored state keeps the saved name but has no preset number, so the number reads -1.
        EXPECT_EQ(now.presetNumber, -1);
        EXPECT_EQ(cfText(now.presetName), "Dusty");
        CFRelease(now.presetName);
        // The restore notifies CurrentPreset and then PresentPreset, once each.
        EXPECT_EQ(heard, (std::vector<AudioUnitPropertyID>{kAudioUnitProperty_CurrentPreset,
                                                           kAudioUnitProperty_PresentPreset}));
        // Saved again, the state is the same.
        CFPropertyListRef again = nullptr;
        size = sizeof again;
        ASSERT_EQ(AudioUnitGetProperty(fresh.unit, kAudioUnitProperty_ClassInfo,
                                       kAudioUnitScope_Global, 0, &again, &size),
                  noErr);
        // The state saved from the first host must equal the state saved again from the restored
        // one.
        CFMutableDictionaryRef original = save();
        EXPECT_TRUE(CFEqual(again, original));
        CFRelease(again);
        CFRelease(original);
    }
    EXPECT_EQ(CFRuntimeLiveObjectCount(), live); // everything made on the way was released
}

TEST_F(Presets, RefusedStatesChangeNothing) {
    ASSERT_EQ(host.prepare(2, 2), noErr);
    set(kWet, 0.9f);
    // The state is saved with wet at 0.9, and wet is then set to 0.3, so any restore that gets
    // through shows up as a changed value.
    CFMutableDictionaryRef good = save();
    set(kWet, 0.3f);
    auto number = [](SInt32 v) { return CFNumberCreate(nullptr, kCFNumberSInt32Type, &v); };

    struct Change {
        const char* what;
        CFStringRef key;
        CFTypeRef value; // null: remove the key
        OSStatus status;
    };
    // Scope 9 is above the highest accepted scope of 3.
    const UInt8 outOfRangeScope[12] = {0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0};
    // Scope 1 with element 5, an element that does not exist.
    const UInt8 missingElement[12] = {0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0};
    const Change changes[] = {
        {"another subtype", CFSTR("subtype"), number(1), kAudioUnitErr_InvalidPropertyValue},
        {"version 1", CFSTR("version"), number(1), kAudioUnitErr_InvalidPropertyValue},
        {"no version", CFSTR("version"), nullptr, kAudioUnitErr_InvalidPropertyValue},
        {"a part", CFSTR("part"), number(0), kAudioUnitErr_InvalidPropertyValue},
        {"data that is not data", CFSTR("data"), CFSTR("x"), kAudioUnitErr_InvalidPropertyValue},
        {"neither data nor vstdata", CFSTR("data"), nullptr, kAudioUnitErr_InvalidPropertyValue},
        {"scope above 3", CFSTR("data"), CFDataCreate(nullptr, outOfRangeScope, 12),
         kAudioUnitErr_InvalidScope},
        {"no such element", CFSTR("data"), CFDataCreate(nullptr, missingElement, 12),
         kAudioUnitErr_InvalidElement},
    };
    for (const auto& c : changes) {
        CFMutableDictionaryRef state = CFDictionaryCreateMutableCopy(nullptr, 0, good);
        if (c.value)
            CFDictionarySetValue(state, c.key, c.value);
        else
            CFDictionaryRemoveValue(state, c.key);
        // Each refusal must leave wet at 0.3, with nothing partly applied.
        EXPECT_EQ(restore(host.unit, state), c.status) << c.what;
        EXPECT_EQ(value(kWet), 0.3f) << c.what;
        CFRelease(state);
        // Numbers and data made for the table are released here; the CFSTR constants are not.
        if (c.value && CFGetTypeID(c.value) != CFStringGetTypeID()) CFRelease(c.value);
    }
    CFRelease(good);
}

TEST_F(Presets, TruncatedParameterDataIsRefusedAtEveryLength) {
    ASSERT_EQ(host.prepare(2, 2), noErr);
    set(kWet, 0.9f);
    CFMutableDictionaryRef good = save();
    set(kWet, 0.3f);
    auto full = (CFDataRef)CFDictionaryGetValue(good, CFSTR("data"));
    // Every shorter prefix of the parameter block, down to a single byte, must be refused without
    // changing wet.
    for (CFIndex length = 1; length < CFDataGetLength(full); ++length) {
        CFMutableDictionaryRef state = CFDictionaryCreateMutableCopy(nullptr, 0, good);
        CFDataRef cut = CFDataCreate(nullptr, CFDataGetBytePtr(full), length);
        CFDictionarySetValue(state, CFSTR("data"), cut);
        CFRelease(cut);
        ASSERT_EQ(restore(host.unit, state), kAudioUnitErr_InvalidPropertyValue) << length;
        ASSERT_EQ(value(kWet), 0.3f) << length;
        CFRelease(state);
    }
    // The untouched state still restores, so the refusals above came from the length alone.
    EXPECT_EQ(restore(host.unit, good), noErr);
    EXPECT_EQ(value(kWet), 0.9f);
    CFRelease(good);
}

TEST_F(Presets, VstDataStandsInForData) {
    ASSERT_EQ(host.prepare(2, 2), noErr);
    set(kWet, 0.3f);
    CFMutableDictionaryRef state = save();
    CFDictionaryRemoveValue(state, CFSTR("data"));
    CFDictionaryRemoveValue(state, CFSTR("name"));
    // A vstdata entry of any value takes the place of the missing data key.
    CFDictionarySetValue(state, CFSTR("vstdata"), CFSTR("anything"));
    ASSERT_EQ(choose(4, nullptr), noErr);
    set(kWet, 0.3f);
    EXPECT_EQ(restore(host.unit, state), noErr);
    EXPECT_EQ(value(kWet), 0.3f);
    // With no name key, the restored preset is unnumbered and named "Untitled".
    EXPECT_EQ(current().presetNumber, -1);
    EXPECT_EQ(cfText(current().presetName), "Untitled");

    CFRelease(state);
    // A state that is not a dictionary is refused outright.
    EXPECT_EQ(restore(host.unit, CFSTR("not a dictionary")), kAudioUnitErr_InvalidPropertyValue);
}

// The dictionary keeps its own reference, so the number is released here.
void setNumber(CFMutableDictionaryRef state, CFStringRef key, SInt32 n) {
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &n);
    CFDictionarySetValue(state, key, number);
    CFRelease(number);
}

// Stores the bytes under apVSTData, the key that holds an effect's chunk.
void addChunk(CFMutableDictionaryRef state, std::initializer_list<UInt8> bytes) {
    CFDataRef data = CFDataCreate(nullptr, std::data(bytes), CFIndex(bytes.size()));
    CFDictionarySetValue(state, CFSTR("apVSTData"), data);
    CFRelease(data);
}

// Quillfen takes no chunks: a chunk entry neither lets a foreign state through nor stops the
// parameter blocks from being restored.
TEST_F(Presets, AChunkEntryIsNoPassForAnEffectThatTakesNoChunks) {
    ASSERT_EQ(host.prepare(2, 2), noErr);
    set(kWet, 0.7f);
    CFMutableDictionaryRef own = save();
    addChunk(own, {1, 2, 3});
    set(kWet, 0.3f);
    // The chunk is ignored and the data block restores wet to 0.7.
    EXPECT_EQ(restore(host.unit, own), noErr);
    EXPECT_EQ(value(kWet), 0.7f);
    EXPECT_EQ(fx().getParameter(kWet), 0.7f);

    // Each of these identity changes alone must still be refused, whatever the chunk holds.
    const std::pair<CFStringRef, SInt32> foreign[] = {
        {CFSTR("subtype"), 42}, {CFSTR("manufacturer"), 42}, {CFSTR("version"), 1}};
    for (auto [key, number] : foreign) {
        CFMutableDictionaryRef state = CFDictionaryCreateMutableCopy(nullptr, 0, own);
        setNumber(state, key, number);
        set(kWet, 0.3f);
        EXPECT_EQ(restore(host.unit, state), kAudioUnitErr_InvalidPropertyValue) << cfText(key);
        EXPECT_EQ(value(kWet), 0.3f) << cfText(key);
        CFRelease(state);
    }
    // Without "data" the chunk stands in for nothing.
    CFDictionaryRemoveValue(own, CFSTR("data"));
    EXPECT_EQ(restore(host.unit, own), kAudioUnitErr_InvalidPropertyValue);
    CFRelease(own);
}

// An effect that keeps its state as a chunk: the chunk alone is restored, once the identity
// keys name this component.
struct ChunkEffect : AudioEffectX {
    explicit ChunkEffect(ComponentInstance ci) : AudioEffectX(ci, 1, 1) {}
    void processReplacing(float**, float**, SInt32) override {}
    // Hands out a pointer into held along with its size, with no copy made.
    SInt32 getChunk(void** data, bool) override {
        *data = held.data();
        return SInt32(held.size());
    }
    SInt32 setChunk(void* data, SInt32 size, bool) override {
        // Replaces held with a copy of the incoming bytes.
        held.assign(static_cast<UInt8*>(data), static_cast<UInt8*>(data) + size);
        return 0;
    }
    // Starts as the single byte 9.
    std::vector<UInt8> held{9};
};

ComponentResult ChunkEntry(ComponentParameters* p, void* storage) {
    // Same dispatch pattern as QuillfenEntry, but over ChunkEffect storage.
    return ComponentEntryPoint<ChunkEffect>::Dispatch(p, static_cast<ChunkEffect*>(storage));
}

TEST(PresetsChunk, AChunkIsRestoredOnlyIntoItsOwnComponent) {
    UnitHost host{&ChunkEntry};
    auto& fx = *static_cast<ChunkEffect*>(GetComponentInstanceStorage(host.unit));
    CFPropertyListRef saved = nullptr;
    UInt32 size = sizeof saved;
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global,
                                   0, &saved, &size),
              noErr);
    auto state = CFDictionaryCreateMutableCopy(nullptr, 0, CFDictionaryRef(saved));
    CFRelease(saved);
    // With data removed, the chunk is the only thing left to restore.
    CFDictionaryRemoveValue(state, CFSTR("data"));
    addChunk(state, {4, 5});
    const auto restore = [&](CFPropertyListRef s) {
        return AudioUnitSetProperty(host.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global,
                                    0, &s, sizeof s);
    };
    EXPECT_EQ(restore(state), noErr);
    EXPECT_EQ(fx.held, (std::vector<UInt8>{4, 5}));

    setNumber(state, CFSTR("subtype"), 42);
    addChunk(state, {6});
    // A foreign subtype is refused, and held keeps {4, 5} rather than taking the new chunk {6}.
    EXPECT_EQ(restore(state), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(fx.held, (std::vector<UInt8>{4, 5}));
    CFRelease(state);
}

} // namespace
