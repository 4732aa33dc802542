#include "CFTestSupport.h"

namespace {

using CFCollectionTest = CFLeakCheck;

TEST_F(CFCollectionTest, ContainersOwnTheirValuesAndReleaseEverything) {
    // Objects alive beyond those at the start; constant strings are not counted.
    const CFIndex before = CFRuntimeLiveObjectCount();
    auto alive = [&] { return CFRuntimeLiveObjectCount() - before; };

    auto inner = newDict();
    // The callers let go of what they put in: the containers keep it.
    CFDictionarySetValue(inner.get(), CFSTR("name"), str("Init Preset 00").get());
    CFDictionarySetValue(inner.get(), CFSTR("gain"), f64(0.5).get());
    auto list = newArray();
    CFArrayAppendValue(list.get(), inner.get());
    CFArrayAppendValue(list.get(), bytes({1, 2, 3}).get());
    EXPECT_EQ(alive(), 5);
    EXPECT_EQ(text(CFDictionaryGetValue(inner.get(), CFSTR("name"))), "Init Preset 00");

    auto outer = newDict();
    CFDictionarySetValue(outer.get(), CFSTR("presets"), list.get());
    CFOwned<CFDictionaryRef> copy(CFDictionaryCreateCopy(nullptr, outer.get()));
    EXPECT_TRUE(CFEqual(copy.get(), outer.get()));
    EXPECT_EQ(alive(), 7);

    // Replacing a value releases the old one; removing releases key and value.
    CFDictionarySetValue(inner.get(), CFSTR("name"), CFSTR("constant"));
    EXPECT_EQ(alive(), 6);
    CFDictionarySetValue(outer.get(), str("temporary").get(), str("value").get());
    EXPECT_EQ(alive(), 8);
    CFDictionaryRemoveValue(outer.get(), CFSTR("temporary"));
    EXPECT_EQ(alive(), 6);

    // Setting the value an entry already holds must not free it on the way: here the
    // dictionary is the value's only owner.
    CFDictionarySetValue(outer.get(), CFSTR("blob"), bytes({4, 5}).get());
    CFDictionarySetValue(outer.get(), CFSTR("blob"),
                         CFDictionaryGetValue(outer.get(), CFSTR("blob")));
    EXPECT_EQ(alive(), 7);
    EXPECT_EQ(
        CFDataGetLength(static_cast<CFDataRef>(CFDictionaryGetValue(outer.get(), CFSTR("blob")))),
        2);
}

// The shape in which a host receives the factory presets: pointers to records the unit owns.
struct PresetRecord {
    SInt32 presetNumber;
    CFStringRef presetName;
};

TEST_F(CFCollectionTest, ArrayWithoutCallbacksHoldsRawPointers) {
    Owned name = str("Default");
    const CFIndex before = CFRuntimeLiveObjectCount();
    PresetRecord presets[3] = {{0, static_cast<CFStringRef>(name.get())},
                               {1, static_cast<CFStringRef>(name.get())},
                               {2, static_cast<CFStringRef>(name.get())}};
    {
        CFOwned<CFMutableArrayRef> list(CFArrayCreateMutable(nullptr, 3, nullptr));
        for (auto& p : presets)
            CFArrayAppendValue(list.get(), &p);
        CFArrayAppendValue(list.get(), name.get()); // a CF object is not retained either
        ASSERT_EQ(CFArrayGetCount(list.get()), 4);
        for (CFIndex k = 0; k < 3; ++k) {
            auto* p = static_cast<const PresetRecord*>(CFArrayGetValueAtIndex(list.get(), k));
            EXPECT_EQ(p, &presets[k]);
            EXPECT_EQ(p->presetNumber, k);
        }
        // Indexes outside the array read null.
        EXPECT_EQ(CFArrayGetValueAtIndex(list.get(), 4), nullptr);
        EXPECT_EQ(CFArrayGetValueAtIndex(list.get(), -1), nullptr);
        CFOwned<CFArrayRef> copy(CFArrayCreateCopy(nullptr, list.get()));
        EXPECT_EQ(CFArrayGetValueAtIndex(copy.get(), 2), &presets[2]);
    }
    // Neither the array nor its copy released the string they held (nor kept it).
    EXPECT_EQ(CFRuntimeLiveObjectCount(), before);
    EXPECT_EQ(text(name.get()), "Default");
}

TEST_F(CFCollectionTest, DictionaryFindsKeysByContent) {
    auto dict = newDict();
    CFDictionarySetValue(dict.get(), CFSTR("name"), CFSTR("first"));
    CFDictionarySetValue(dict.get(), i64(7).get(), CFSTR("seven"));

    // A key made at run time, or a number of another form, finds the entry.
    EXPECT_EQ(text(CFDictionaryGetValue(dict.get(), str("name").get())), "first");
    EXPECT_EQ(text(CFDictionaryGetValue(dict.get(), f64(7.0).get())), "seven");
    EXPECT_FALSE(CFDictionaryContainsKey(dict.get(), CFSTR("Name")));
    EXPECT_EQ(CFDictionaryGetCount(dict.get()), 2);

    const void* keys[2];
    const void* values[2];
    CFDictionaryGetKeysAndValues(dict.get(), keys, values);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(CFDictionaryGetValue(dict.get(), keys[k]), values[k]);

    // Copying key callbacks store a key of their own, not the caller's.
    CFOwned<CFMutableDictionaryRef> copying(CFDictionaryCreateMutable(
        nullptr, 0, &kCFCopyStringDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    Owned key = str("gain");
    CFDictionarySetValue(copying.get(), key.get(), kCFBooleanTrue);
    const void* stored = nullptr;
    CFDictionaryGetKeysAndValues(copying.get(), &stored, nullptr);
    EXPECT_NE(stored, key.get());
    EXPECT_EQ(text(stored), "gain");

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
    auto source = newArray();
    CFArrayAppendValue(source.get(), CFSTR("a"));
    CFOwned<CFArrayRef> array(CFArrayCreateCopy(nullptr, source.get()));
    CFArrayAppendValue(const_cast<CFMutableArrayRef>(array.get()), CFSTR("b"));
    EXPECT_EQ(CFArrayGetCount(array.get()), 1);

    const void* keys[] = {CFSTR("k")};
    const void* values[] = {CFSTR("a")};
    CFOwned<CFDictionaryRef> dict(CFDictionaryCreate(nullptr, keys, values, 1,
                                                     &kCFTypeDictionaryKeyCallBacks,
                                                     &kCFTypeDictionaryValueCallBacks));
    CFDictionaryRemoveValue(const_cast<CFMutableDictionaryRef>(dict.get()), CFSTR("k"));
    EXPECT_EQ(CFDictionaryGetCount(dict.get()), 1);

    Owned data = bytes({1});
    auto d = static_cast<CFDataRef>(data.get());
    CFDataAppendBytes(const_cast<CFMutableDataRef>(d), CFDataGetBytePtr(d), 1);
    EXPECT_EQ(CFDataGetLength(d), 1);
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

    CFOwned<CFMutableDataRef> e(CFDataCreateMutable(nullptr, 0));
    CFDataAppendBytes(e.get(), reinterpret_cast<const UInt8*>(kStart.data()), 8);
    // The source lies behind the range replaced, so it moves when the range goes.
    CFDataReplaceBytes(e.get(), CFRangeMake(0, 3), CFDataGetBytePtr(e.get()) + 5, 2);
    EXPECT_EQ(dataText(e.get()), "fgdefgh");
    CFDataReplaceBytes(e.get(), CFRangeMake(6, 2), nullptr, 0); // beyond the end: refused
    CFDataReplaceBytes(e.get(), CFRangeMake(0, 2), nullptr, 0);
    EXPECT_EQ(dataText(e.get()), "defgh");
}

} // namespace
