#include "CFTestSupport.h"

namespace {

using CFCollectionTest = CFLeakCheck;

TEST_F(CFCollectionTest, ContainersOwnTheirValuesAndReleaseEverything) {
    Owned name = str("Init Preset 00");
    Owned gain = f64(0.5);
    {
        auto inner = newDict();
        CFDictionarySetValue(inner.get(), CFSTR("name"), name.get());
        CFDictionarySetValue(inner.get(), CFSTR("gain"), gain.get());
        EXPECT_EQ(CFGetRetainCount(name.get()), 2);

        auto list = newArray();
        CFArrayAppendValue(list.get(), inner.get());
        CFArrayAppendValue(list.get(), name.get());
        CFArrayAppendValue(list.get(), bytes({1, 2, 3}).get());
        EXPECT_EQ(CFGetRetainCount(name.get()), 3);

        auto outer = newDict();
        CFDictionarySetValue(outer.get(), CFSTR("presets"), list.get());
        CFOwned<CFDictionaryRef> copy(CFDictionaryCreateCopy(nullptr, outer.get()));
        EXPECT_TRUE(CFEqual(copy.get(), outer.get()));

        // Replacing a value releases the old one; removing releases key and value.
        CFDictionarySetValue(inner.get(), CFSTR("name"), gain.get());
        EXPECT_EQ(CFGetRetainCount(name.get()), 2);
        CFArrayRemoveValueAtIndex(list.get(), 1);
        EXPECT_EQ(CFGetRetainCount(name.get()), 1);
        Owned key = str("temporary");
        CFDictionarySetValue(outer.get(), key.get(), name.get());
        CFDictionaryRemoveValue(outer.get(), CFSTR("temporary"));
        EXPECT_EQ(CFGetRetainCount(key.get()), 1);
        EXPECT_EQ(CFGetRetainCount(name.get()), 1);

        // Setting the value an entry already holds must not free it on the way: here the
        // containers are the values' only owners.
        CFDictionarySetValue(outer.get(), CFSTR("blob"), bytes({4, 5}).get());
        CFDictionarySetValue(outer.get(), CFSTR("blob"),
                             CFDictionaryGetValue(outer.get(), CFSTR("blob")));
        CFArraySetValueAtIndex(list.get(), 1, CFArrayGetValueAtIndex(list.get(), 1));
        EXPECT_EQ(CFDataGetLength(
                      static_cast<CFDataRef>(CFDictionaryGetValue(outer.get(), CFSTR("blob")))),
                  2);
        EXPECT_EQ(CFDataGetLength(static_cast<CFDataRef>(CFArrayGetValueAtIndex(list.get(), 1))),
                  3);
    }
    EXPECT_EQ(CFGetRetainCount(gain.get()), 1);
}

// The shape in which a host receives the factory presets: pointers to records the unit owns.
struct PresetRecord {
    SInt32 presetNumber;
    CFStringRef presetName;
};

TEST_F(CFCollectionTest, ArrayWithoutCallbacksHoldsRawPointers) {
    Owned name = str("Default");
    PresetRecord presets[3] = {{0, static_cast<CFStringRef>(name.get())},
                               {1, static_cast<CFStringRef>(name.get())},
                               {2, static_cast<CFStringRef>(name.get())}};
    {
        CFOwned<CFMutableArrayRef> list(CFArrayCreateMutable(nullptr, 3, nullptr));
        for (auto& p : presets)
            CFArrayAppendValue(list.get(), &p);
        CFArrayAppendValue(list.get(), name.get()); // a CF object is not retained either
        EXPECT_EQ(CFGetRetainCount(name.get()), 1);
        ASSERT_EQ(CFArrayGetCount(list.get()), 4);
        for (CFIndex k = 0; k < 3; ++k) {
            auto* p = static_cast<const PresetRecord*>(CFArrayGetValueAtIndex(list.get(), k));
            EXPECT_EQ(p, &presets[k]);
            EXPECT_EQ(p->presetNumber, k);
        }
        // Equality is by address: an equal record elsewhere is not found.
        PresetRecord twin = presets[1];
        EXPECT_EQ(CFArrayGetFirstIndexOfValue(list.get(), CFRangeMake(0, 4), &presets[1]), 1);
        EXPECT_EQ(CFArrayGetFirstIndexOfValue(list.get(), CFRangeMake(0, 4), &twin), kCFNotFound);
        // Indexes outside the array read null and change nothing.
        EXPECT_EQ(CFArrayGetValueAtIndex(list.get(), 4), nullptr);
        EXPECT_EQ(CFArrayGetValueAtIndex(list.get(), -1), nullptr);
        CFArrayRemoveValueAtIndex(list.get(), 4);
        EXPECT_EQ(CFArrayGetCount(list.get()), 4);
        CFOwned<CFArrayRef> copy(CFArrayCreateCopy(nullptr, list.get()));
        EXPECT_EQ(CFArrayGetValueAtIndex(copy.get(), 2), &presets[2]);
    }
    EXPECT_EQ(CFGetRetainCount(name.get()), 1);
}

TEST_F(CFCollectionTest, DictionaryFindsKeysByContent) {
    auto dict = newDict();
    CFDictionarySetValue(dict.get(), CFSTR("name"), CFSTR("first"));
    CFDictionarySetValue(dict.get(), i64(7).get(), CFSTR("seven"));

    // A key made at run time, or a number of another form, finds the entry.
    EXPECT_EQ(text(CFDictionaryGetValue(dict.get(), str("name").get())), "first");
    EXPECT_EQ(text(CFDictionaryGetValue(dict.get(), f64(7.0).get())), "seven");
    EXPECT_FALSE(CFDictionaryContainsKey(dict.get(), CFSTR("Name")));

    CFDictionaryAddValue(dict.get(), CFSTR("name"), CFSTR("second")); // present: kept
    EXPECT_EQ(text(CFDictionaryGetValue(dict.get(), CFSTR("name"))), "first");
    CFDictionaryReplaceValue(dict.get(), CFSTR("absent"), CFSTR("x")); // absent: not added
    EXPECT_EQ(CFDictionaryGetCount(dict.get()), 2);

    const void* keys[2];
    const void* values[2];
    CFDictionaryGetKeysAndValues(dict.get(), keys, values);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(CFDictionaryGetValue(dict.get(), keys[k]), values[k]);

    // Copying key callbacks keep the key as it was when stored, whatever the caller does to it.
    CFOwned<CFMutableDictionaryRef> copying(CFDictionaryCreateMutable(
        nullptr, 0, &kCFCopyStringDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFOwned<CFMutableStringRef> key(CFStringCreateMutable(nullptr, 0));
    CFStringAppendCString(key.get(), "gain", kCFStringEncodingUTF8);
    CFDictionarySetValue(copying.get(), key.get(), kCFBooleanTrue);
    CFStringAppendCString(key.get(), "!", kCFStringEncodingUTF8);
    EXPECT_TRUE(CFDictionaryContainsKey(copying.get(), CFSTR("gain")));
    EXPECT_EQ(CFGetRetainCount(key.get()), 1);

    // With plain-pointer values, a stored null is told apart from an absent key.
    CFOwned<CFMutableDictionaryRef> raw(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, nullptr));
    CFDictionarySetValue(raw.get(), CFSTR("empty"), nullptr);
    const void* value = &value;
    EXPECT_TRUE(CFDictionaryGetValueIfPresent(raw.get(), CFSTR("empty"), &value));
    EXPECT_EQ(value, nullptr);
    EXPECT_FALSE(CFDictionaryGetValueIfPresent(raw.get(), CFSTR("other"), &value));
}

TEST_F(CFCollectionTest, EqualityIsDeep) {
    auto build = [](const char* leaf) {
        auto inner = newArray();
        CFArrayAppendValue(inner.get(), str(leaf).get());
        CFArrayAppendValue(inner.get(), bytes({0, 255}).get());
        auto outer = newDict();
        CFDictionarySetValue(outer.get(), str("list").get(), inner.get());
        CFDictionarySetValue(outer.get(), CFSTR("on"), kCFBooleanTrue);
        return outer;
    };
    auto a = build("x"), b = build("x"), c = build("y");
    EXPECT_TRUE(CFEqual(a.get(), b.get()));
    EXPECT_EQ(CFHash(a.get()), CFHash(b.get()));
    EXPECT_FALSE(CFEqual(a.get(), c.get()));
}

TEST_F(CFCollectionTest, ImmutableObjectsIgnoreMutation) {
    const void* values[] = {CFSTR("a")};
    CFOwned<CFArrayRef> array(CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(const_cast<CFMutableArrayRef>(array.get()), CFSTR("b"));
    CFArrayRemoveValueAtIndex(const_cast<CFMutableArrayRef>(array.get()), 0);
    EXPECT_EQ(CFArrayGetCount(array.get()), 1);

    const void* keys[] = {CFSTR("k")};
    CFOwned<CFDictionaryRef> dict(CFDictionaryCreate(nullptr, keys, values, 1,
                                                     &kCFTypeDictionaryKeyCallBacks,
                                                     &kCFTypeDictionaryValueCallBacks));
    CFDictionaryRemoveValue(const_cast<CFMutableDictionaryRef>(dict.get()), CFSTR("k"));
    EXPECT_EQ(CFDictionaryGetCount(dict.get()), 1);

    Owned data = bytes({1});
    auto d = static_cast<CFDataRef>(data.get());
    CFDataAppendBytes(const_cast<CFMutableDataRef>(d), CFDataGetBytePtr(d), 1);
    EXPECT_EQ(CFDataGetLength(d), 1);
    EXPECT_EQ(CFDataGetMutableBytePtr(const_cast<CFMutableDataRef>(d)), nullptr);
}

TEST_F(CFCollectionTest, DataEditsMayReadFromThemselves) {
    CFOwned<CFMutableDataRef> d(CFDataCreateMutable(nullptr, 0));
    ASSERT_NE(CFDataGetBytePtr(d.get()), nullptr) << "empty data still has a byte pointer";
    const std::string kStart = "abcdefgh";
    CFDataAppendBytes(d.get(), reinterpret_cast<const UInt8*>(kStart.data()), 8);
    for (int k = 0; k < 3; ++k) // doubles each time: the source moves as the buffer grows
        CFDataAppendBytes(d.get(), CFDataGetBytePtr(d.get()), CFDataGetLength(d.get()));
    std::string expected;
    for (int k = 0; k < 8; ++k)
        expected += kStart;
    EXPECT_EQ(dataText(d.get()), expected);

    CFDataSetLength(d.get(), 8);
    // The source lies behind the range replaced, so it moves when the range goes.
    CFDataReplaceBytes(d.get(), CFRangeMake(0, 3), CFDataGetBytePtr(d.get()) + 5, 2);
    EXPECT_EQ(dataText(d.get()), "fgdefgh");
    CFDataDeleteBytes(d.get(), CFRangeMake(6, 2)); // beyond the end: refused
    CFDataDeleteBytes(d.get(), CFRangeMake(0, 2));
    EXPECT_EQ(dataText(d.get()), "defgh");
    UInt8 out[2] = {};
    CFDataGetBytes(d.get(), CFRangeMake(3, 2), out);
    EXPECT_EQ(out[0], 'g');
    EXPECT_EQ(out[1], 'h');
}

} // namespace
