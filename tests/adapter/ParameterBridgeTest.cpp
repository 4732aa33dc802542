// Parameters and the adapter's own properties, as a host sees them.
#include "effect/Quillfen.h"
#include "platform/corefoundation/CoreFoundation.h"
#include "support/UnitHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Drives the adapter the way a host would: each test builds a UnitHost around a component entry
// point, then calls AudioUnitGetProperty, AudioUnitSetProperty, AudioUnitGetParameter and
// AudioUnitSetParameter on its unit. The tests then check the effect object itself, fetched with
// GetComponentInstanceStorage. Most tests use QuillfenEntry. SteppedEntry dispatches to the local
// SteppedEffect so that indexed parameters can be seen. The helpers info, release and
// stringFromValue wrap single property calls, check their status, and hand back or release the CF
// strings the adapter returns. The tests cover parameter descriptions before and after
// host.prepare, the parameter list, how gets and sets are routed, value display strings, bypass,
// instrument count and the effect-instance property.
extern "C" ComponentResult QuillfenEntry(ComponentParameters*, void*);

namespace {

// An effect with one stepped parameter of five values and one continuous one.
struct SteppedEffect : AudioEffectX {
    explicit SteppedEffect(ComponentInstance ci) : AudioEffectX(ci, 1, 2) {}
    void processReplacing(float**, float**, SInt32) override {}
    // Parameter 0 reports five steps, so the host sees it as indexed from 0 to 4; parameter 1
    // reports 0 and stays continuous.
    SInt32 getIndexNumber(SInt32 index) override { return index == 0 ? 5 : 0; }
    void setParameter(SInt32 index, float v) override {
        // Indices outside 0..1 are ignored so that writes never leave the two-entry values array.
        if (index >= 0 && index < 2) values[index] = v;
    }
    float getParameter(SInt32 index) override {
        return index >= 0 && index < 2 ? values[index] : 0;
    }
    void getParameterName(SInt32 index, char* text) override {
        // Any nonzero index is named "b", so only index 0 is "a".
        std::strcpy(text, index ? "b" : "a");
    }
    float values[2] = {0, 0};
};

// Same dispatch as QuillfenEntry but over SteppedEffect storage; pass it to UnitHost in its place.
ComponentResult SteppedEntry(ComponentParameters* p, void* storage) {
    return ComponentEntryPoint<SteppedEffect>::Dispatch(p, static_cast<SteppedEffect*>(storage));
}

// Flags are preset to 0xDEADBEEF so a caller can tell whether the adapter wrote the record: a
// refused call leaves them as they are. The status is checked against expected, and the record is
// returned either way.
AudioUnitParameterInfo info(AudioUnit unit, AudioUnitScope scope, AudioUnitParameterID id,
                            OSStatus expected = noErr) {
    AudioUnitParameterInfo i{};
    i.flags = 0xDEADBEEF;
    UInt32 size = sizeof i;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, scope, id, &i, &size),
              expected);
    return i;
}

// The name is released only when the adapter set CFNameRelease, so the caller frees exactly what
// it was handed; a record without that flag, such as the placeholder, is left alone.
void release(AudioUnitParameterInfo& i) {
    if (i.flags & kAudioUnitParameterFlag_CFNameRelease) CFRelease(i.cfNameString);
}

constexpr UInt32 kReadWrite =
    kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;

// Before prepare, parameter 0 carries IsGlobalMeta on top of the named flags; after prepare that
// flag is gone and the full description for "wet" is filled in.
TEST(ParameterBridge, DescriptionsBeforeAndAfterInitialisation) {
    UnitHost host{&QuillfenEntry};
    const UInt32 named = kReadWrite | kAudioUnitParameterFlag_HasCFNameString |
                         kAudioUnitParameterFlag_CFNameRelease |
                         kAudioUnitParameterFlag_ValuesHaveStrings;
    auto before = info(host.unit, kAudioUnitScope_Global, 0);
    EXPECT_EQ(before.flags, named | kAudioUnitParameterFlag_IsGlobalMeta);
    release(before);
    ASSERT_EQ(host.prepare(2, 2), noErr);
    auto wet = info(host.unit, kAudioUnitScope_Global, 0);
    EXPECT_STREQ(wet.name, "wet");
    EXPECT_EQ(cfText(wet.cfNameString), "wet");
    EXPECT_EQ(wet.unit, kAudioUnitParameterUnit_Generic);
    EXPECT_EQ(wet.minValue, 0.0f);
    EXPECT_EQ(wet.maxValue, 1.0f);
    EXPECT_EQ(wet.defaultValue, 0.5f);
    EXPECT_EQ(wet.flags, named);
    release(wet);

    // kNumParams is one past the last real ID, yet it still gets a "Generic" placeholder with
    // default 0.5. Its flags lack CFNameRelease, so the test does not release its name.
    auto placeholder = info(host.unit, kAudioUnitScope_Global, kNumParams);
    EXPECT_STREQ(placeholder.name, "Generic");
    EXPECT_EQ(cfText(placeholder.cfNameString), "Generic");
    EXPECT_EQ(placeholder.flags, kReadWrite | kAudioUnitParameterFlag_HasCFNameString);
    EXPECT_EQ(placeholder.defaultValue, 0.5f);

    // Descriptions exist only in global scope; an input-scope query is refused and the sentinel
    // flags survive.
    auto input = info(host.unit, kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(input.flags, 0xDEADBEEF); // untouched

    // The buffer has four spare slots, so the reported size proves the list holds exactly
    // kNumParams IDs, numbered 0 upward in order.
    AudioUnitParameterID ids[kNumParams + 4];
    UInt32 size = sizeof ids;
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ParameterList,
                                   kAudioUnitScope_Global, 0, ids, &size),
              noErr);
    ASSERT_EQ(size, kNumParams * sizeof(AudioUnitParameterID));
    for (UInt32 i = 0; i < kNumParams; ++i)
        EXPECT_EQ(ids[i], i);
}

TEST(ParameterBridge, AShortBufferForADescriptionIsRefusedWithoutLeaking) {
    UnitHost host{&QuillfenEntry};
    const CFIndex live = CFRuntimeLiveObjectCount();
    AudioUnitParameterInfo info{};
    // At 8 bytes the call must fail before handing out a name string that nobody would release.
    UInt32 size = 8; // too small for the record, whose name string the caller would release
    EXPECT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ParameterInfo,
                                   kAudioUnitScope_Global, kWet, &info, &size),
              kAudioUnitErr_InvalidPropertyValue);
    // The live CF object count matches the count taken before the call, so the refusal leaves
    // nothing behind.
    EXPECT_EQ(CFRuntimeLiveObjectCount(), live);
}

TEST(ParameterBridge, GetAndSetReachTheEffect) {
    UnitHost host{&QuillfenEntry};
    auto& fx = *static_cast<Quillfen*>(GetComponentInstanceStorage(host.unit));
    AudioUnitParameterValue v = -1;
    ASSERT_EQ(AudioUnitSetParameter(host.unit, kDelayFb, kAudioUnitScope_Global, 0, 0.7f, 0),
              noErr);
    ASSERT_EQ(AudioUnitGetParameter(host.unit, kDelayFb, kAudioUnitScope_Global, 7, &v), noErr);
    EXPECT_EQ(v, 0.7f); // the element is not looked at

    // 1.5 reaches the effect as 1.0, and the AUBase store also holds 1.0, so the host and the
    // effect agree after clamping.
    ASSERT_EQ(AudioUnitSetParameter(host.unit, kWet, kAudioUnitScope_Global, 0, 1.5f, 0), noErr);
    EXPECT_EQ(fx.getParameter(kWet), 1.0f);
    ASSERT_EQ(AudioUnitGetParameter(host.unit, kWet, kAudioUnitScope_Global, 0, &v), noErr);
    EXPECT_EQ(v, 1.0f);
    AudioUnitParameterValue stored = -1;
    // The qualified call reads the AUBase parameter store directly, not through any override in
    // Quillfen.
    fx.AUBase::GetParameter(kWet, kAudioUnitScope_Global, 0, stored);
    EXPECT_EQ(stored, 1.0f);

    // Other scopes and IDs go to the parameter store, never to the effect.
    EXPECT_EQ(AudioUnitSetParameter(host.unit, kWet, kAudioUnitScope_Input, 0, 0.2f, 0), noErr);
    EXPECT_EQ(fx.getParameter(kWet), 1.0f);
    // An unknown ID in global scope is accepted and kept in the store; it can be read back as 0.2.
    EXPECT_EQ(AudioUnitSetParameter(host.unit, 0xFFFFFFF5u, kAudioUnitScope_Global, 0, 0.2f, 0),
              noErr);
    EXPECT_EQ(AudioUnitGetParameter(host.unit, 0xFFFFFFF5u, kAudioUnitScope_Global, 0, &v), noErr);
    EXPECT_EQ(v, 0.2f);
    // kNumParams + 1 was never set, so reading it is refused.
    EXPECT_EQ(AudioUnitGetParameter(host.unit, kNumParams + 1, kAudioUnitScope_Global, 0, &v),
              kAudioUnitErr_InvalidParameter);
    // Output scope with element 3 fails on the element rather than on the parameter.
    EXPECT_EQ(AudioUnitSetParameter(host.unit, 0, kAudioUnitScope_Output, 3, 0.2f, 0),
              kAudioUnitErr_InvalidElement);
}

TEST(ParameterBridge, SteppedParametersAreIndexedForTheHost) {
    UnitHost host{&SteppedEntry};
    auto& fx = *static_cast<SteppedEffect*>(GetComponentInstanceStorage(host.unit));
    // The host value 2.0 is index 2 of five steps, which reaches the effect as 2 / (5 - 1) = 0.5;
    // reading it back maps 0.5 to 2.0 again.
    ASSERT_EQ(AudioUnitSetParameter(host.unit, 0, kAudioUnitScope_Global, 0, 2.0f, 0), noErr);
    EXPECT_EQ(fx.values[0], 0.5f);
    AudioUnitParameterValue v = -1;
    ASSERT_EQ(AudioUnitGetParameter(host.unit, 0, kAudioUnitScope_Global, 0, &v), noErr);
    EXPECT_EQ(v, 2.0f);
    auto stepped = info(host.unit, kAudioUnitScope_Global, 0);
    EXPECT_EQ(stepped.unit, kAudioUnitParameterUnit_Indexed);
    // The maximum is 4, which is five values minus one. After the set above, the reported default
    // is 2.0.
    EXPECT_EQ(stepped.maxValue, 4.0f);
    EXPECT_EQ(stepped.defaultValue, 2.0f);
    release(stepped);
    auto continuous = info(host.unit, kAudioUnitScope_Global, 1);
    EXPECT_EQ(continuous.unit, kAudioUnitParameterUnit_Generic);
    release(continuous);
}

std::string stringFromValue(AudioUnit unit, AudioUnitParameterID id, const float* value,
                            OSStatus expected = noErr) {
    AudioUnitParameterStringFromValue record{id, value, nullptr};
    UInt32 size = sizeof record;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterStringFromValue,
                                   kAudioUnitScope_Global, 0, &record, &size),
              expected);
    if (!record.outString) return "<none>";
    std::string s = cfText(record.outString);
    CFRelease(record.outString);
    return s;
}

TEST(AdapterProperties, DisplayStringsOfValues) {
    UnitHost host{&QuillfenEntry};
    auto& fx = *static_cast<Quillfen*>(GetComponentInstanceStorage(host.unit));
    const float quarter = 0.25f, negative = -0.5f;
    // Asking for a display string does not touch the parameter: wet still reads its 0.5
    // afterwards.
    EXPECT_EQ(stringFromValue(host.unit, kWet, &quarter), "0.250000 %");
    EXPECT_EQ(fx.getParameter(kWet), 0.5f);
    // A negative feedback value is shown as "0.000000 %", and the effect's 0.4 stays as it was.
    EXPECT_EQ(stringFromValue(host.unit, kDelayFb, &negative), "0.000000 %");
    EXPECT_EQ(fx.getParameter(kDelayFb), 0.4f);
    // With a null value pointer the call still succeeds and gives a string.
    EXPECT_EQ(stringFromValue(host.unit, kFilterType, nullptr), "LP ");
    EXPECT_EQ(stringFromValue(host.unit, kDetector, &quarter), "sample ");
    EXPECT_EQ(stringFromValue(host.unit, kAttack, &quarter), "0.6 ms");
    // Both kNumParams and an ID with the top bit set are refused and give no string.
    EXPECT_EQ(stringFromValue(host.unit, kNumParams, &quarter, kAudioUnitErr_InvalidParameter),
              "<none>");
    EXPECT_EQ(stringFromValue(host.unit, 0x80000000u, &quarter, kAudioUnitErr_InvalidParameter),
              "<none>");
}

// Each row gives a property, a scope, and the status, size and writability that
// AudioUnitGetPropertyInfo should report.
TEST(AdapterProperties, BypassInstrumentCountAndEffectInstance) {
    UnitHost host{&QuillfenEntry};
    struct {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        OSStatus status;
        UInt32 size;
        bool writable;
    } infos[] = {
        {kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, noErr, 4, true},
        {kAudioUnitProperty_BypassEffect, kAudioUnitScope_Input, kAudioUnitErr_InvalidProperty, 0,
         false},
        {kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, noErr,
         sizeof(AudioUnitParameterStringFromValue), false},
        {kMusicDeviceProperty_InstrumentCount, kAudioUnitScope_Global, noErr, 4, false},
        {kapEffectInstanceProperty, kAudioUnitScope_Global, noErr, sizeof(void*), false},
        {4242, kAudioUnitScope_Global, kAudioUnitErr_InvalidProperty, 0, false},
    };
    for (const auto& c : infos) {
        UInt32 size = 0;
        Boolean writable = false;
        EXPECT_EQ(AudioUnitGetPropertyInfo(host.unit, c.id, c.scope, 0, &size, &writable), c.status)
            << c.id;
        // Size and writability are compared only for properties that answered.
        if (c.status != noErr) continue;
        EXPECT_EQ(size, c.size) << c.id;
        EXPECT_EQ(bool(writable), c.writable) << c.id;
    }

    // The value 99 is a sentinel, so a read that writes nothing cannot pass as 0 or 1.
    auto bypass = [&] {
        UInt32 v = 99, size = 4;
        EXPECT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_BypassEffect,
                                       kAudioUnitScope_Global, 0, &v, &size),
                  noErr);
        return v;
    };
    // 7 reads back as 1: any nonzero bypass value is stored as on.
    for (UInt32 set : {7u, 0u, 1u}) {
        ASSERT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_BypassEffect,
                                       kAudioUnitScope_Global, 0, &set, 4),
                  noErr);
        EXPECT_EQ(bypass(), set ? 1u : 0u);
    }
    UInt32 on = 1;
    // Bypass is a global-scope property only, so a set in output scope is refused.
    EXPECT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_BypassEffect,
                                   kAudioUnitScope_Output, 0, &on, 4),
              kAudioUnitErr_InvalidProperty);

    // The instrument count is read-only and reads 0 for this effect; setting it is refused.
    UInt32 count = 99, size = 4;
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kMusicDeviceProperty_InstrumentCount,
                                   kAudioUnitScope_Global, 0, &count, &size),
              noErr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(AudioUnitSetProperty(host.unit, kMusicDeviceProperty_InstrumentCount,
                                   kAudioUnitScope_Global, 0, &count, 4),
              kAudioUnitErr_InvalidProperty);

    AudioEffectX* effect = nullptr;
    size = sizeof effect;
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kapEffectInstanceProperty, kAudioUnitScope_Global, 0,
                                   &effect, &size),
              noErr);
    // The effect-instance property returns the storage pointer converted to AudioEffectX through
    // Quillfen, so any base-class pointer adjustment matches the adapter's own.
    EXPECT_EQ(effect, static_cast<AudioEffectX*>(
                          static_cast<Quillfen*>(GetComponentInstanceStorage(host.unit))));
}

} // namespace
