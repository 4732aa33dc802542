// The editor's trigger lamp and level meter, driven by blocks the host renders through the
// effect while the editor's timer runs on the manual clock, and by sources a host sets.
#include "EditorHost.h"

#include <cmath>

namespace {

const CRect kLamp = QuillfenEditor::lampRect();
const CRect kMeter = QuillfenEditor::levelMeterRect();
constexpr uint32_t kBar = 0x5fa8d3, kPeakMark = 0xe6bd72, kWell = 0x15171b;

class TriggerMeters : public EditorHost {
protected:
    void SetUp() override {
        EditorHost::SetUp();
        ASSERT_EQ(effectHost->prepare(2, 2), noErr);
        hostSets(kDirection, 1.0f);
        hostSets(kThreshold, 0.5f);
        hostSets(kTreshLength, 1.0f / 44100.0f); // a hold of one sample
        ASSERT_NO_FATAL_FAILURE(openEditor());
        tick(12); // the start-up ticks and the full drawing
    }

    // Renders one block of 512 frames whose mono level is level, except for loud frames at
    // its start (0.9, above the threshold) that open the trigger.
    void renderBlock(float level, size_t loud = 0) {
        effectHost->input.assign(2, std::vector<float>(effectHost->cursor + 512, 0.0f));
        for (size_t i = 0; i < 512; ++i) {
            const float sign = i % 2 ? -1.0f : 1.0f;
            const float v = i < loud ? 0.9f : level;
            effectHost->input[0][effectHost->cursor + i] = sign * v;
            effectHost->input[1][effectHost->cursor + i] = sign * v;
        }
        ASSERT_EQ(effectHost->render(512), noErr);
    }

    uint32_t lampCentre() const {
        return pixel((kLamp.left + kLamp.right) / 2, (kLamp.top + kLamp.bottom) / 2);
    }
    // The meter's colour at row y of the meter (0 at its top).
    uint32_t meterRow(long y) const { return pixel(kMeter.left + 2, kMeter.top + y); }
};

TEST_F(TriggerMeters, DarkAndEmptyUntilTheEffectRendersThenAsTheBackgroundHasThem) {
    EXPECT_FALSE(editor->getLamp()->isLit());
    const uint32_t unlit = lampCentre();
    EXPECT_LT((unlit >> 16) & 0xff, 0x80u) << "a dark lamp";
    // An empty meter is its well, as the background draws it.
    const BuiltBitmap background("bmp10001.png");
    for (long y = kMeter.top - 1; y <= kMeter.bottom; ++y)
        for (long x = kMeter.left - 1; x <= kMeter.right; ++x)
            ASSERT_EQ(pixel(x, y), background.pixel(x, y)) << x << ", " << y;
    EXPECT_EQ(meterRow(0), kWell);
}

TEST_F(TriggerMeters, TheLampLightsAtAShortOpeningAndStaysLitForAtLeast100ms) {
    const uint32_t unlit = lampCentre();
    renderBlock(0.1f, 3); // the trigger holds for 3 frames of the block
    ASSERT_TRUE(fx->triggerActivity().heldInBlock);
    tick();
    EXPECT_TRUE(editor->getLamp()->isLit());
    const uint32_t lit = lampCentre();
    EXPECT_NE(lit, unlit);
    EXPECT_GT((lit >> 16) & 0xff, 0xc0u) << "a bright lamp";

    // Quiet blocks from now on: lit through the ticks within 100 ms of the opening, then dark.
    renderBlock(0.1f);
    paint(kLamp.left + 3, kLamp.top + 3, 0x00ff00); // nothing redraws an unchanged lamp
    tick(6);                                        // 90 ms
    EXPECT_TRUE(editor->getLamp()->isLit());
    EXPECT_EQ(pixel(kLamp.left + 3, kLamp.top + 3), 0x00ff00u);
    tick(); // 105 ms
    EXPECT_FALSE(editor->getLamp()->isLit());
    EXPECT_EQ(lampCentre(), unlit);

    // A trigger that goes on holding keeps it lit.
    hostSets(kTreshLength, 0.0f);
    for (int i = 0; i < 12; ++i) {
        renderBlock(0.1f);
        tick();
        ASSERT_TRUE(editor->getLamp()->isLit()) << "tick " << i;
    }
}

// A host whose blocks are shorter than the timer's interval: an opening in any block between
// two ticks lights the lamp, and the meter shows the loudest of those blocks.
TEST_F(TriggerMeters, EveryBlockBetweenTwoTicksCounts) {
    renderBlock(0.1f, 3); // opens for 3 frames at 0.9
    renderBlock(0.1f);
    renderBlock(0.1f); // the latest block: closed, quiet
    ASSERT_FALSE(fx->triggerActivity().heldInBlock);
    tick();
    EXPECT_TRUE(editor->getLamp()->isLit());
    EXPECT_EQ(editor->getLevelMeter()->getLevel(), 0.9f);
    // Ticks with no block between them: nothing holds, the level stays the latest block's.
    tick(7);
    EXPECT_FALSE(editor->getLamp()->isLit());
    EXPECT_EQ(editor->getLevelMeter()->getLevel(), 0.1f);
}

TEST_F(TriggerMeters, TheLevelStandsAgainstTheThresholdWithAPeakMarkHeldForASecond) {
    // Level 0.5 with the threshold at 0.5: the bar's top row is the threshold bar's top row.
    renderBlock(0.5f);
    tick();
    EXPECT_TRUE(showsBar(kThresholdRect, 58, 116, kDelayFill));
    EXPECT_EQ(meterRow(57), kWell);
    EXPECT_EQ(meterRow(58), kPeakMark); // the peak mark covers the bar's two top rows
    EXPECT_EQ(meterRow(59), kPeakMark);
    EXPECT_EQ(meterRow(60), kBar);
    EXPECT_EQ(meterRow(115), kBar);

    // A quieter block: the bar falls at once (116 × 0.25 = 29 rows), the mark stays.
    renderBlock(0.25f);
    tick();
    EXPECT_EQ(meterRow(86), kWell);
    EXPECT_EQ(meterRow(87), kBar);
    EXPECT_EQ(meterRow(58), kPeakMark);
    tick(60); // 0.9 s after the peak
    EXPECT_EQ(meterRow(58), kPeakMark);
    tick(7); // past a second: the mark drops to the level
    EXPECT_EQ(meterRow(58), kWell);
    EXPECT_EQ(meterRow(87), kPeakMark);
    EXPECT_EQ(meterRow(89), kBar);

    // A louder block raises the mark at once.
    renderBlock(0.75f);
    tick();
    EXPECT_EQ(meterRow(29), kPeakMark);
}

// With the peak or RMS detector the meter shows the level the trigger compares with the
// threshold: the detector's, which rises with the attack time, not the input's own peaks, on
// the threshold slider's travel, which is then -60 … 0 dBFS.
TEST_F(TriggerMeters, WithALevelDetectorTheMeterShowsTheDetectedLevel) {
    const auto onTravel = [](float level) { return 1.0f + 20.0f * std::log10(level) / 60.0f; };
    hostSets(kAttack, 1.0f);  // 100 ms: a block of 512 frames rises about a ninth of the way
    hostSets(kRelease, 0.0f); // 5 ms: silence empties the detector within a few blocks
    const struct {
        const char* name;
        float detector;
        float low, high; // after the first block at 0.5: 0.5 × 0.11, and √(0.25 × 0.11)
    } cases[] = {{"peak", 0.5f, 0.04f, 0.07f}, {"rms", 1.0f, 0.14f, 0.19f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hostSets(kDetector, c.detector);
        for (int i = 0; i < 20; ++i)
            renderBlock(0.0f);
        tick();
        renderBlock(0.5f);
        tick();
        EXPECT_GT(editor->getLevelMeter()->getLevel(), onTravel(c.low));
        EXPECT_LT(editor->getLevelMeter()->getLevel(), onTravel(c.high));
        for (int i = 0; i < 80; ++i) // 0.9 s: the detected level has reached the input's
            renderBlock(0.5f);
        tick();
        EXPECT_NEAR(editor->getLevelMeter()->getLevel(), onTravel(0.5f), 0.005f);
    }
}

TEST_F(TriggerMeters, AHostCanFeedTheMetersFromElsewhere) {
    // A source read each tick, whatever the effect did.
    quillfen::TriggerActivity reading{true, true, 0.75f, 0.5f};
    editor->setMeterSource([&reading] { return reading; });
    tick();
    EXPECT_TRUE(editor->getLamp()->isLit());
    EXPECT_EQ(editor->getLevelMeter()->getLevel(), 0.75f);
    reading = {false, false, 0.25f, 0.0f};
    tick(7);
    EXPECT_FALSE(editor->getLamp()->isLit());
    EXPECT_EQ(editor->getLevelMeter()->getLevel(), 0.25f);
    EXPECT_EQ(editor->getLevelMeter()->getPeak(), 0.75f);

    // Pushed readings: those between two ticks are combined, the last stays until the next.
    editor->setMeterSource(nullptr);
    renderBlock(0.9f, 512); // the effect's own reading, which pushing replaces
    editor->setTriggerActivity({true, false, 0.5f, 0.1f});
    editor->setTriggerActivity({false, false, 0.125f, 0.2f});
    tick();
    EXPECT_TRUE(editor->getLamp()->isLit());
    EXPECT_EQ(editor->getLevelMeter()->getLevel(), 0.5f);
    editor->setTriggerActivity({false, false, 0.125f, 0.2f});
    tick(7);
    EXPECT_FALSE(editor->getLamp()->isLit());
    EXPECT_EQ(editor->getLevelMeter()->getLevel(), 0.125f);
}

} // namespace
