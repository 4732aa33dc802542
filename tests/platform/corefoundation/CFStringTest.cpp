#include "CFTestSupport.h"

#include <cstring>

namespace {

using CFStringEncodingTest = CFLeakCheck;

CFOwned<CFStringRef> fromBytes(const std::string& b, CFStringEncoding encoding) {
    return CFOwned<CFStringRef>(CFStringCreateWithBytes(
        nullptr, reinterpret_cast<const UInt8*>(b.data()), CFIndex(b.size()), encoding, false));
}

TEST_F(CFStringEncodingTest, MacRomanRoundTripsEveryByte) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(char(b));
    auto s = fromBytes(all, kCFStringEncodingMacRoman);
    ASSERT_TRUE(s);
    ASSERT_EQ(CFStringGetLength(s.get()), 255);

    // Spot checks of the upper half against the Mac Roman table.
    struct {
        UInt8 byte;
        const char* utf8;
    } const kMapped[] = {
        {0x80, "\u00C4"}, {0xA5, "\u2022"}, {0xDB, "\u20AC"}, {0xF0, "\uF8FF"}, {0xFF, "\u02C7"}};
    for (auto [byte, utf8] : kMapped)
        EXPECT_EQ(text(fromBytes(std::string(1, char(byte)), kCFStringEncodingMacRoman).get()),
                  utf8)
            << int(byte);

    char back[257];
    ASSERT_TRUE(CFStringGetCString(s.get(), back, sizeof back, kCFStringEncodingMacRoman));
    EXPECT_EQ(std::string(back), all);
}

TEST_F(CFStringEncodingTest, MacRomanRefusesCharactersItCannotHold) {
    auto s = str("Delay \xC4\x80 \xE6\x97\xA5"); // U+0100 and a CJK character
    char buffer[64] = "stale";
    EXPECT_FALSE(CFStringGetCString(static_cast<CFStringRef>(s.get()), buffer, sizeof buffer,
                                    kCFStringEncodingMacRoman));
    EXPECT_STREQ(buffer, "");
    // The prefix that converts is still available.
    EXPECT_EQ(CFStringGetCStringPrefix(static_cast<CFStringRef>(s.get()), buffer, sizeof buffer,
                                       kCFStringEncodingMacRoman),
              6);
    EXPECT_STREQ(buffer, "Delay ");
}

TEST_F(CFStringEncodingTest, Utf8RoundTripsAcrossThePlanes) {
    const char* kText = "Gr\xC3\xBC\xC3\x9F"
                        "e \xE2\x82\xAC \xF0\x9D\x84\x9E"; // Grüße € 𝄞
    auto s = str(kText);
    ASSERT_TRUE(s);
    EXPECT_EQ(CFStringGetLength(static_cast<CFStringRef>(s.get())), 10); // 𝄞 is a pair
    EXPECT_EQ(text(s.get()), kText);
    // A buffer one byte short of the terminator refuses and writes an empty text.
    char tight[16]; // the text takes 16 bytes
    EXPECT_FALSE(CFStringGetCString(static_cast<CFStringRef>(s.get()), tight, sizeof tight,
                                    kCFStringEncodingUTF8));
    EXPECT_STREQ(tight, "");
}

TEST_F(CFStringEncodingTest, InvalidBytesAreRefused) {
    struct {
        const char* bytes;
        CFStringEncoding encoding;
    } const kInvalid[] = {
        {"\xC3", kCFStringEncodingUTF8},             // sequence cut short
        {"a\x80", kCFStringEncodingUTF8},            // continuation byte alone
        {"\xC0\xAF", kCFStringEncodingUTF8},         // overlong '/'
        {"\xED\xA0\x80", kCFStringEncodingUTF8},     // a surrogate encoded
        {"\xF4\x90\x80\x80", kCFStringEncodingUTF8}, // beyond U+10FFFF
        {"\xFF", kCFStringEncodingUTF8},
        {"caf\xE9", kCFStringEncodingASCII},
    };
    for (auto [bytes, encoding] : kInvalid)
        EXPECT_FALSE(fromBytes(bytes, encoding)) << bytes;
}

} // namespace
