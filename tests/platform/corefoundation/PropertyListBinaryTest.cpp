#include "CFTestSupport.h"

#include <cstring>

namespace {

using PropertyListBinaryTest = CFLeakCheck;

// A binary property list laid out by hand: 1-byte offsets and references, 17 objects, the
// top object 0, the offset table at 120.
//   { data: <010203>, gain: 0.5, list: ["é€", 0.25f, -2, <a0..af>], name: "Quillfen",
//     on: true, version: 1 }
const std::vector<UInt8> kFixture = {
    'b',
    'p',
    'l',
    'i',
    's',
    't',
    '0',
    '0',
    // 0 @8: dict of 6: keys 1-6, values 7-12
    0xD6,
    1,
    2,
    3,
    4,
    5,
    6,
    7,
    8,
    9,
    10,
    11,
    12,
    // 1 @21 .. 6 @44: the keys as ASCII strings
    0x54,
    'd',
    'a',
    't',
    'a',
    0x54,
    'g',
    'a',
    'i',
    'n',
    0x54,
    'l',
    'i',
    's',
    't',
    0x54,
    'n',
    'a',
    'm',
    'e',
    0x52,
    'o',
    'n',
    0x57,
    'v',
    'e',
    'r',
    's',
    'i',
    'o',
    'n',
    // 7 @52: data of 3 bytes
    0x43,
    1,
    2,
    3,
    // 8 @56: 8-byte real 0.5
    0x23,
    0x3F,
    0xE0,
    0,
    0,
    0,
    0,
    0,
    0,
    // 9 @65: array of 4: objects 13-16
    0xA4,
    13,
    14,
    15,
    16,
    // 10 @70: ASCII "Quillfen"
    0x58,
    'Q',
    'u',
    'i',
    'l',
    'l',
    'f',
    'e',
    'n',
    // 11 @79: true
    0x09,
    // 12 @80: 1-byte integer 1
    0x10,
    1,
    // 13 @82: UTF-16BE string of 2 units: U+00E9 U+20AC
    0x62,
    0x00,
    0xE9,
    0x20,
    0xAC,
    // 14 @87: 4-byte real 0.25
    0x22,
    0x3E,
    0x80,
    0,
    0,
    // 15 @92: 8-byte integer -2
    0x13,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFE,
    // 16 @101: data whose count 16 follows as an integer object
    0x4F,
    0x10,
    0x10,
    0xA0,
    0xA1,
    0xA2,
    0xA3,
    0xA4,
    0xA5,
    0xA6,
    0xA7,
    0xA8,
    0xA9,
    0xAA,
    0xAB,
    0xAC,
    0xAD,
    0xAE,
    0xAF,
    // offset table @120
    8,
    21,
    26,
    31,
    36,
    41,
    44,
    52,
    56,
    65,
    70,
    79,
    80,
    82,
    87,
    92,
    101,
    // trailer: 6 unused, offset width 1, reference width 1, 17 objects, top 0, table at 120
    0,
    0,
    0,
    0,
    0,
    0,
    1,
    1,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    17,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    120,
};

constexpr size_t kTableAt = 120;
constexpr size_t kTrailerAt = 137;

std::string asString(const std::vector<UInt8>& b) {
    return std::string(b.begin(), b.end());
}

Owned expectedFixture() {
    auto list = newArray();
    CFArrayAppendValue(list.get(), str("\xC3\xA9\xE2\x82\xAC").get());
    CFArrayAppendValue(list.get(), f64(0.25).get());
    CFArrayAppendValue(list.get(), i64(-2).get());
    std::vector<UInt8> blob;
    for (UInt8 b = 0xA0; b <= 0xAF; ++b)
        blob.push_back(b);
    CFArrayAppendValue(list.get(), bytes(blob).get());
    auto dict = newDict();
    CFDictionarySetValue(dict.get(), CFSTR("data"), bytes({1, 2, 3}).get());
    CFDictionarySetValue(dict.get(), CFSTR("gain"), f64(0.5).get());
    CFDictionarySetValue(dict.get(), CFSTR("list"), list.get());
    CFDictionarySetValue(dict.get(), CFSTR("name"), CFSTR("Quillfen"));
    CFDictionarySetValue(dict.get(), CFSTR("on"), kCFBooleanTrue);
    CFDictionarySetValue(dict.get(), CFSTR("version"), i64(1).get());
    return Owned(dict.release());
}

// Lays out objects (their encoded bytes, references 2 bytes wide) with 2-byte offsets.
std::vector<UInt8> layout(const std::vector<std::vector<UInt8>>& objects, UInt64 top = 0) {
    std::vector<UInt8> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<size_t> offsets;
    for (auto& o : objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), o.begin(), o.end());
    }
    size_t tableAt = out.size();
    for (size_t off : offsets) {
        out.push_back(UInt8(off >> 8));
        out.push_back(UInt8(off));
    }
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 2, 2});
    for (UInt64 v : {UInt64(objects.size()), top, UInt64(tableAt)})
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(UInt8(v >> shift));
    return out;
}

// An array object of up to 14 references, each 2 bytes wide.
std::vector<UInt8> arrayOf(std::initializer_list<UInt16> refs) {
    std::vector<UInt8> o = {UInt8(0xA0 | refs.size())};
    for (UInt16 r : refs) {
        o.push_back(UInt8(r >> 8));
        o.push_back(UInt8(r));
    }
    return o;
}

TEST_F(PropertyListBinaryTest, ReadsAHandBuiltFile) {
    Owned data = dataOf(asString(kFixture));
    CFPropertyListFormat format = 0;
    Owned plist(CFPropertyListCreateWithData(nullptr, static_cast<CFDataRef>(data.get()), 0,
                                             &format, nullptr));
    ASSERT_TRUE(plist);
    EXPECT_EQ(format, kCFPropertyListBinaryFormat_v1_0);
    EXPECT_TRUE(CFEqual(plist.get(), expectedFixture().get()));
    // Read back from binary, written as XML, read again: the same tree.
    Owned again = readPlist(writePlist(plist.get()));
    EXPECT_TRUE(CFEqual(again.get(), plist.get()));
}

TEST_F(PropertyListBinaryTest, RefusesDamagedFiles) {
    // Each case overwrites bytes of the fixture at an offset.
    struct {
        size_t at;
        std::vector<UInt8> bytes;
        const char* message;
    } const kPatches[] = {
        {6, {'0', '1'}, "version 01 is not supported"},
        {kTrailerAt + 6, {0}, "offset width 0 is not 1 to 8 bytes"},
        {kTrailerAt + 7, {9}, "reference width 9 is not 1 to 8 bytes"},
        {kTrailerAt + 15, {0}, "no objects"},
        {kTrailerAt + 11, {1}, "objects do not fit into the offset table"},
        {kTrailerAt + 23, {17}, "top object 17 is beyond the 17 objects"},
        {kTrailerAt + 31, {4}, "offset table at 4 lies outside the data"},
        {kTrailerAt + 30, {1}, "offset table at 376 lies outside the data"},
        {kTableAt + 12, {120}, "object 12: offset 120 lies outside the object area"},
        {kTableAt + 12, {3}, "object 12: offset 3 lies outside the object area"},
        {66, {17}, "object 9: reference 17 is beyond the 17 objects"},
        {103, {17}, "object 16: its 17 elements run past the object area"},
        {102, {0x14}, "object 16: its count is not an integer of 1 to 8 bytes"},
        {66, {9}, "object 9: it contains itself (a reference cycle)"},
        {66, {0}, "object 0: it contains itself (a reference cycle)"},
        {9, {12}, "object 0: dictionary key (object 12) is not a string"},
        {79, {0x00}, "object 11: marker 0 (null or fill) is no property-list value"},
        {56, {0x33}, "object 8: dates are not supported"},
        {80, {0x14}, "object 12: an integer wider than 64 bits"},
        {87, {0x21}, "object 14: a real that is neither 4 nor 8 bytes"},
        {71, {0xC0}, "object 10: an ASCII string holds a byte above 127"},
        {80, {0x80}, "object 12: UIDs (keyed-archive references) are no property-list value"},
        {65, {0xC4}, "object 9: sets are no property-list value"},
        {80, {0x70}, "object 12: unknown marker 112"},
    };
    for (auto& p : kPatches) {
        std::vector<UInt8> damaged = kFixture;
        std::copy(p.bytes.begin(), p.bytes.end(), damaged.begin() + long(p.at));
        std::string message;
        EXPECT_FALSE(readPlist(asString(damaged), &message)) << p.message;
        EXPECT_NE(message.find(p.message), std::string::npos)
            << "gave: " << message << "\n  wanted: " << p.message;
    }
}

TEST_F(PropertyListBinaryTest, TruncatedAtEveryLengthIsRefused) {
    for (size_t length = 0; length < kFixture.size(); ++length) {
        std::string message;
        EXPECT_FALSE(readPlist(asString(kFixture).substr(0, length), &message)) << length;
        EXPECT_FALSE(message.empty()) << length;
    }
}

TEST_F(PropertyListBinaryTest, NestingIsBounded) {
    for (int depth : {64, 65}) {
        // Object k is an array holding object k+1; the last holds true.
        std::vector<std::vector<UInt8>> objects;
        for (int k = 0; k < depth; ++k)
            objects.push_back(arrayOf({UInt16(k + 1)}));
        objects.push_back({0x09});
        std::string message;
        Owned got = readPlist(asString(layout(objects)), &message);
        EXPECT_EQ(bool(got), depth <= kCFPropertyListMaxDepth) << depth << ": " << message;
        if (!got) {
            EXPECT_NE(message.find("nest deeper than 64 levels"), std::string::npos);
        }
    }
}

// Each array holds the next one twice: 2^levels paths down to the last object.
std::string doublingArrays(int levels) {
    std::vector<std::vector<UInt8>> objects;
    for (int k = 0; k < levels; ++k)
        objects.push_back(arrayOf({UInt16(k + 1), UInt16(k + 1)}));
    objects.push_back({0x52, 'h', 'i'});
    return asString(layout(objects));
}

TEST_F(PropertyListBinaryTest, SharedObjectsDoNotMultiply) {
    // 2^13 objects as a tree: within what a document may expand to.
    const int kLevels = 12;
    const std::string file = doublingArrays(kLevels);

    // Immutable: every array is built once and shared.
    Owned shared = readPlist(file);
    ASSERT_TRUE(shared);
    CFTypeRef node = shared.get();
    for (int k = 0; k < kLevels; ++k) {
        auto array = static_cast<CFArrayRef>(node);
        ASSERT_EQ(CFArrayGetCount(array), 2);
        EXPECT_EQ(CFArrayGetValueAtIndex(array, 0), CFArrayGetValueAtIndex(array, 1));
        node = CFArrayGetValueAtIndex(array, 0);
    }
    EXPECT_EQ(text(node), "hi");

    // Mutable containers cannot be shared; the work stays bounded and the file is refused.
    std::string message;
    EXPECT_FALSE(readPlist(file, &message, kCFPropertyListMutableContainers));
    EXPECT_NE(message.find("expand to more than the data can hold"), std::string::npos) << message;
}

TEST_F(PropertyListBinaryTest, WhatSharedContainersExpandToIsBounded) {
    // Anything that walks the document as a tree (a printer, a copy) visits every path: a few
    // hundred bytes of shared arrays must not stand for 2^64 objects. The bound is met where
    // the tree passes the document's bytes plus 65536, at 16 levels and beyond.
    for (const int levels : {16, 40, 63}) {
        std::string message;
        EXPECT_FALSE(readPlist(doublingArrays(levels), &message)) << levels;
        EXPECT_NE(message.find("shared containers expand to over"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    // Shared strings (as writers share equal keys) expand no further than their references.
    std::vector<std::vector<UInt8>> objects = {{0xAF, 0x11, 0x0F, 0xA0}};
    for (int k = 0; k < 4000; ++k)
        objects[0].insert(objects[0].end(), {0x00, 0x01});
    objects.push_back({0x52, 'h', 'i'});
    EXPECT_TRUE(readPlist(asString(layout(objects))));
}

} // namespace
