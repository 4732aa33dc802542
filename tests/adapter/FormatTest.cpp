// Display-text formatting of the effect base.
#include "adapter/AudioEffectX.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

struct PlainEffect : AudioEffectX {
    PlainEffect() : AudioEffectX(nullptr, 1, 1) {}
    void processReplacing(float**, float**, SInt32) override {}
};

// An effect that shows every number as "#"; the other formatters must follow it.
struct HashEffect : PlainEffect {
    void float2string(float, char* text) override { std::strcpy(text, "#"); }
};

// Runs a formatter on a 16-byte buffer prefilled with 'x', so text that is left unterminated or
// runs past eight characters shows up as a string longer than 8 and fails the length check.
template <class F> std::string format(F&& f) {
    char text[16];
    std::memset(text, 'x', sizeof text);
    f(text);
    EXPECT_LE(std::strlen(text), 8u);
    return text;
}

// Each case must fit eight characters. The decimal point moves with the magnitude, so 123.25 keeps
// four decimals and 1234567 ends in a bare point. Eight or more integer digits, or seven with a
// minus sign, give Huge!. 0.7 shows as 0.699999, so digits are cut, not rounded.
TEST(ValueFormatting, Float2String) {
    PlainEffect fx;
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.0f, "0.000000"},
        {1.5f, "1.500000"},
        {-1.5f, "-1.50000"},
        {123.25f, "123.2500"},
        {1234567.0f, "1234567."},
        {0.7f, "0.699999"},
        {1000.0f, "1000.000"},
        {-999999.0f, "-999999."},
        {9999999.0f, "9999999."},
        {100000000.0f, "Huge!"},
        {-10000000.0f, "Huge!"},
        // Values whose leading digits would not fit are not shown as other numbers.
        {12345678.0f, "Huge!"},
        {-1234567.0f, "Huge!"},
        {inf, "Huge!"},
        {-inf, "Huge!"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format([&](char* t) { fx.float2string(c.value, t); }), c.text) << c.value;
}

// dB2string(0.5) is 20·log10(0.5) = -6.0206, cut to eight characters. Zero, negative and NaN gains
// all give one fixed text.
TEST(ValueFormatting, DecibelsHertzMillisecondsAndIntegers) {
    PlainEffect fx;
    EXPECT_EQ(format([&](char* t) { fx.dB2string(1.0f, t); }), "0.000000");
    EXPECT_EQ(format([&](char* t) { fx.dB2string(0.5f, t); }), "-6.02059");
    for (float silent : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(format([&](char* t) { fx.dB2string(silent, t); }), "-\xB0");
    // At the default rate Hz2string gives 44100 / 100 = 441, and a zero value shows as 0 instead
    // of being divided by.
    EXPECT_EQ(format([&](char* t) { fx.Hz2string(100.0f, t); }), "441.0000");
    EXPECT_EQ(format([&](char* t) { fx.Hz2string(0.0f, t); }), "0.000000");
    // ms2string gives value / 44100 · 1000, so 44100 samples are 1000 ms and one sample is
    // 0.022675 ms.
    EXPECT_EQ(format([&](char* t) { fx.ms2string(44100.0f, t); }), "1000.000");
    EXPECT_EQ(format([&](char* t) { fx.ms2string(1.0f, t); }), "0.022675");

    // long2string right-aligns in seven places and still takes eight digits. From 100000000 up,
    // and for negatives needing more than eight characters, it gives Huge!.
    const struct {
        SInt32 value;
        const char* text;
    } longs[] = {{5, "      5"},         {12345678, "12345678"}, {100000000, "Huge!"},
                 {-9999999, "-9999999"}, {-10000000, "Huge!"},   {-5, "     -5"}};
    for (const auto& c : longs)
        EXPECT_EQ(format([&](char* t) { fx.long2string(c.value, t); }), c.text) << c.value;
}

// A 48 kHz output format moves both conversions: 48000 / 100 = 480, and 48 samples are 1 ms.
TEST(ValueFormatting, SampleRateComesFromTheOutputFormat) {
    PlainEffect fx;
    auto format48k = CanonicalStreamFormat(48000.0, 2);
    ASSERT_EQ(fx.ChangeStreamFormat(kAudioUnitScope_Output, 0,
                                    fx.GetStreamFormat(kAudioUnitScope_Output, 0), format48k),
              noErr);
    EXPECT_EQ(format([&](char* t) { fx.Hz2string(100.0f, t); }), "480.0000");
    EXPECT_EQ(format([&](char* t) { fx.ms2string(48.0f, t); }), "1.000000");
}

// dB2string, Hz2string and ms2string all go through the virtual float2string, so an override
// decides their text too.
TEST(ValueFormatting, OverridingFloat2StringChangesTheOthers) {
    HashEffect fx;
    EXPECT_EQ(format([&](char* t) { fx.dB2string(0.5f, t); }), "#");
    EXPECT_EQ(format([&](char* t) { fx.Hz2string(100.0f, t); }), "#");
    EXPECT_EQ(format([&](char* t) { fx.ms2string(1.0f, t); }), "#");
}

} // namespace
