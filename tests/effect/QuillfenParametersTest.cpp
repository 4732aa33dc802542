/*
 * Checks the Quillfen effect's parameter store, programs and identity answers through
 * QuillfenProbe. It covers construction defaults, limiting of incoming values, and the cutoff and
 * resonance values derived on each set. It also covers names and labels, including indices outside
 * the table. RecordingEditor, attached with attach and detached with setEditor(nullptr), records
 * each call the effect makes to its editor. The recorded calls show which sets and program
 * switches reach the editor, and in what order.
 */
#include "QuillfenProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

std::string display(Quillfen& fx, SInt32 index) {
    // Prefilled so that a getter that writes nothing shows up as "untouched".
    char text[128] = "untouched";
    fx.getParameterDisplay(index, text);
    return text;
}

TEST(QuillfenParameters, ConstructionLeavesDefaultsEverywhere) {
    QuillfenProbe fx;
    // The eleven classic ones, then the listening ones (sample, 5 ms, 150 ms, 0 dB, samples,
    // no fade, ducking), no sync, the input, the echo gated, no listening filter at 1 kHz.
    const float defaults[kNumParams] = {
        0.5f,      0.5f,      0.5f, 0.4f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f,     0.0f,
        0.566323f, 0.567674f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.566323f};
    for (SInt32 i = 0; i < kNumParams; ++i) {
        EXPECT_EQ(fx.getParameter(i), defaults[i]) << i;
        // stored() reads the store the effect keeps behind getParameter; both must agree.
        EXPECT_EQ(fx.stored(i), defaults[i]) << "parameter store " << i;
    }
    // The cutoff parameter's default is 1.0, but the derived cutoff is limited to 0.99, as the
    // next test shows.
    EXPECT_EQ(fx.cutoff.load(), 0.99f);
    EXPECT_EQ(fx.resonance.load(), 0.0f);
    EXPECT_EQ(fx.getEditor(), nullptr);
    EXPECT_EQ(fx.getProgram(), 0);
}

struct LimitCase {
    SInt32 index;
    float in;
    float stored;
    const char* shown;
};

TEST(QuillfenParameters, ValuesAreLimitedStoredAndShown) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values are clamped to 0…1, and NaN is stored as 0. Filter type and direction keep the raw
    // value, but display switches at 0.5: 0.5 shows "HP" and "up", 0.49 shows "LP" and "down".
    const LimitCase cases[] = {
        {kWet, 1.5f, 1.0f, "1.000000"},
        {kWet, -0.2f, 0.0f, "0.000000"},
        {kWet, nan, 0.0f, "0.000000"},
        {kDelayPan, 0.4f, 0.4f, "0.400000"},
        {kFilterCutoff, 1.0f, 1.0f, "1.000000"},
        {kFilterCutoff, 0.0f, 0.0f, "0.000000"},
        {kFilterType, 0.5f, 0.5f, "HP"},
        {kFilterType, 0.49f, 0.49f, "LP"},
        {kDirection, 0.5f, 0.5f, "up"},
        {kDirection, 0.49f, 0.49f, "down"},
        {kTreshLength, 0.25f, 0.25f, "0.250000"},
    };
    for (const auto& c : cases) {
        QuillfenProbe fx;
        fx.setParameter(c.index, c.in);
        EXPECT_EQ(fx.getParameter(c.index), c.stored) << c.index << " " << c.in;
        EXPECT_EQ(fx.stored(c.index), c.stored) << "store " << c.index;
        EXPECT_EQ(display(fx, c.index), c.shown) << c.index << " " << c.in;
    }
}

TEST(QuillfenParameters, CutoffAndResonanceAreDerivedWithinTheirLimits) {
    struct {
        SInt32 index;
        float value;
        float cutoff;
        float resonance;
    } cases[] = {
        {kFilterCutoff, 1.0f, 0.99f, 0.0f}, {kFilterCutoff, 0.0f, 0.01f, 0.0f},
        {kFilterCutoff, 0.5f, 0.5f, 0.0f},  {kFilterReso, 1.0f, 0.99f, 0.98f},
        {kFilterReso, 0.3f, 0.99f, 0.3f},   {kWet, 0.0f, 0.99f, 0.0f},
    };
    for (const auto& c : cases) {
        QuillfenProbe fx;
        fx.setParameter(c.index, c.value);
        EXPECT_EQ(fx.cutoff.load(), c.cutoff) << c.index << " " << c.value;
        EXPECT_EQ(fx.resonance.load(), c.resonance) << c.index << " " << c.value;
    }
}

TEST(QuillfenParameters, NamesAndLabelsIncludingReservedIndices) {
    QuillfenProbe fx;
    const char* names[] = {"wet",           "delay-pan",    "delay-len",   "delay-fb",
                           "filter-cutoff", "filter-reso",  "filter-type", "outvol",
                           "threshold",     "tresh.length", "direction"};
    char text[64];
    // The classic names never change: states and sessions hold them.
    for (SInt32 i = 0; i < kNumClassicParams; ++i) {
        fx.getParameterName(i, text);
        EXPECT_STREQ(text, names[i]);
        fx.getParameterLabel(i, text);
        // Only filter type and direction are unitless; the other classic parameters use "%".
        EXPECT_STREQ(text, (i == kFilterType || i == kDirection) ? "" : "%");
    }
    for (SInt32 i = kNumClassicParams; i < kNumParams; ++i) {
        fx.getParameterName(i, text);
        EXPECT_STREQ(text, kParameterTable[size_t(i)].name);
        fx.getParameterLabel(i, text);
        EXPECT_STREQ(text, kParameterTable[size_t(i)].label);
    }
    // Indices past the end or negative are named "reserved", labelled "%" and read as 0.
    for (SInt32 bad : {SInt32(kNumParams), 100, -1}) {
        fx.getParameterName(bad, text);
        EXPECT_STREQ(text, "reserved");
        fx.getParameterLabel(bad, text);
        EXPECT_STREQ(text, "%");
        EXPECT_EQ(fx.getParameter(bad), 0.0f);
    }
}

TEST(QuillfenParameters, OutOfRangeIndexTouchesNothingAndTellsNobody) {
    QuillfenProbe fx;
    RecordingEditor editor;
    editor.attach(&fx);
    fx.setParameter(kNumParams, 0.3f);
    fx.setParameter(-1, 0.3f);
    EXPECT_TRUE(editor.calls.empty());
    AudioUnitParameterValue v;
    EXPECT_NE(fx.AUBase::GetParameter(kNumParams, kAudioUnitScope_Global, 0, v), noErr);

    fx.setParameter(kDelayFb, 0.7f);
    ASSERT_EQ(editor.calls.size(), 1u);
    // A valid set reaches the editor once, with its index and the value printed to six decimals.
    EXPECT_EQ(editor.calls[0], "setParameter 3 0.700000");
    fx.setEditor(nullptr);
}

TEST(QuillfenPrograms, NamesAndIndexedLookup) {
    QuillfenProbe fx;
    char text[24];
    for (SInt32 i = 0; i < kNumPrograms; ++i) {
        char expected[24];
        // Each name is "Init Preset " plus the two-digit index, for example "Init Preset 07".
        std::snprintf(expected, sizeof expected, "Init Preset %02d", int(i));
        ASSERT_TRUE(fx.getProgramNameIndexed(0, i, text));
        EXPECT_STREQ(text, expected);
    }
    std::strcpy(text, "untouched");
    // Index 16 is refused, and the text is left alone.
    EXPECT_FALSE(fx.getProgramNameIndexed(0, 16, text));
    EXPECT_STREQ(text, "untouched");
}

TEST(QuillfenPrograms, SwitchingRestoresValuesAndNames) {
    QuillfenProbe fx;
    RecordingEditor editor;
    editor.attach(&fx);
    fx.setParameter(kDelayFb, 0.9f);
    char name[] = "Long echo";
    fx.setProgramName(name);
    fx.setProgram(1);
    // Program 0 keeps 0.9 and the new name, while program 1 still holds the default 0.4. Switching
    // back restores both.
    EXPECT_EQ(fx.getParameter(kDelayFb), 0.4f);
    EXPECT_EQ(fx.stored(kDelayFb), 0.4f);
    fx.setProgram(0);
    EXPECT_EQ(fx.getParameter(kDelayFb), 0.9f);
    char text[24];
    fx.getProgramName(text);
    EXPECT_STREQ(text, "Long echo");

    // A program switch tells the editor of every parameter in order, then updates it.
    editor.calls.clear();
    fx.setProgram(1);
    // Every parameter is sent in index order, from index 0, then one "update": kNumParams + 1
    // calls.
    ASSERT_EQ(editor.calls.size(), size_t(kNumParams) + 1);
    EXPECT_EQ(editor.calls.front(), "setParameter 0 0.500000");
    EXPECT_EQ(editor.calls.back(), "update");

    // An out-of-range program number is ignored, so program 1 stays current.
    fx.setProgram(16);
    EXPECT_EQ(fx.getProgram(), 1);
    fx.setEditor(nullptr);
}

TEST(QuillfenIdentity, Answers) {
    QuillfenProbe fx;
    char text[64];
    EXPECT_TRUE(fx.getEffectName(text));
    EXPECT_STREQ(text, "Quillfen");
    EXPECT_TRUE(fx.getVendorString(text));
    EXPECT_STREQ(text, "Veldrani");
    EXPECT_TRUE(fx.getProductString(text));
    EXPECT_STREQ(text, "Quillfen");
    EXPECT_EQ(fx.getVendorVersion(), 65536);
    EXPECT_EQ(fx.getVu(), 0.0f);

    struct {
        const char* text;
        SInt32 answer;
    } canDo[] = {{"1in1out", 1}, {"2in2out", 1}, {"1in2out", -1}, {"", -1}, {"2in2out ", -1}};
    for (auto& c : canDo) {
        std::strcpy(text, c.text);
        EXPECT_EQ(fx.canDo(text), c.answer) << '"' << c.text << '"';
    }

    VstPinProperties pin{};
    pin.flags = 0x100;
    ASSERT_TRUE(fx.getOutputProperties(0, &pin));
    EXPECT_STREQ(pin.label, "VDQF 1");
    // The call sets the low two bits and keeps the 0x100 bit already there.
    EXPECT_EQ(pin.flags, 0x103);
    ASSERT_TRUE(fx.getOutputProperties(1, &pin));
    EXPECT_STREQ(pin.label, "VDQF 2");
    std::strcpy(pin.label, "kept");
    // Only outputs 0 and 1 exist; for index 2 the call returns false and leaves the label
    // untouched.
    EXPECT_FALSE(fx.getOutputProperties(2, &pin));
    EXPECT_STREQ(pin.label, "kept");
}

} // namespace
