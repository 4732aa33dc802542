// Drawing on windows and offscreen surfaces; the mouse as a draw context reports it.
#include "tests/platform/vstgui/VSTGUITestSupport.h"

namespace {

// Each test gets one context on the frame. It is forgotten before the base TearDown, so it goes
// before the frame and window do.
class DrawContextTest : public VSTGUITest {
protected:
    void SetUp() override {
        VSTGUITest::SetUp();
        context = frame->createDrawContext();
    }
    void TearDown() override {
        context->forget();
        VSTGUITest::TearDown();
    }
    CDrawContext* context = nullptr;
};

// fillRect(10, 10, 20, 30) colours x 11..19 and y 11..29; the outline row and column are left to
// drawRect.
TEST_F(DrawContextTest, FillRectLeavesTheOutlineRowAndColumnToDrawRect) {
    context->setFillColor(kRedCColor);
    context->fillRect(CRect(10, 10, 20, 30));
    EXPECT_EQ(pixel(11, 11), 0xff0000u);
    EXPECT_EQ(pixel(19, 29), 0xff0000u);
    EXPECT_EQ(pixel(10, 15), 0xffffffu); // left column
    EXPECT_EQ(pixel(15, 10), 0xffffffu); // top row
    EXPECT_EQ(pixel(20, 15), 0xffffffu); // right and bottom are exclusive
    EXPECT_EQ(pixel(15, 30), 0xffffffu);
}

// drawRect(10, 10, 20, 30) outlines x 10..19 and y 10..29, so its right and bottom edges lie just
// inside the rectangle.
TEST_F(DrawContextTest, DrawRectOutlinesThePixelsJustInside) {
    context->setFrameColor(kBlueCColor);
    context->drawRect(CRect(10, 10, 20, 30));
    for (auto [x, y] : {std::pair{10, 10}, {19, 10}, {10, 29}, {19, 29}, {15, 10}, {10, 20}})
        EXPECT_EQ(pixel(x, y), 0x0000ffu) << x << "," << y;
    EXPECT_EQ(pixel(15, 15), 0xffffffu);
    EXPECT_EQ(pixel(20, 10), 0xffffffu);
    EXPECT_EQ(pixel(10, 30), 0xffffffu);

    // An empty rectangle draws nothing: a fill slider's bar at its origin.
    context->setFrameColor(kRedCColor);
    // Top and bottom are both 40, so the height is 0 and nothing is drawn.
    context->drawRect(CRect(40, 40, 50, 40));
    EXPECT_EQ(pixel(45, 40), 0xffffffu);
}

// The outline supplies column 0 and row 58, and the fill supplies the inside. Together they cover
// exactly x 0..14 and y 58..115. The loop also checks row 57 and column 15, so any leak shows. The
// colour 239 reads back as 0xef0000.
TEST_F(DrawContextTest, OutlineAndFillTogetherCoverTheRectangle) {
    const CColor colour = {239, 0, 0, 0};
    context->setFrameColor(colour);
    context->setFillColor(colour);
    context->drawRect(CRect(0, 58, 15, 116));
    context->fillRect(CRect(0, 58, 15, 116));
    for (long y = 57; y <= 116; ++y)
        for (long x = 0; x <= 15; ++x) {
            const bool inside = x < 15 && y >= 58 && y < 116;
            ASSERT_EQ(pixel(x, y), inside ? 0xef0000u : 0xffffffu) << x << "," << y;
        }
    // getPoint returns the same CColor, including its fourth component of 0.
    EXPECT_EQ(context->getPoint(CPoint(3, 60)), colour);
}

// The path (5,5)–(9,5)–(9,8) colours both ends of each segment and nothing beyond them.
TEST_F(DrawContextTest, LinesIncludeBothEnds) {
    context->setFrameColor(kBlackCColor);
    context->moveTo(CPoint(5, 5));
    context->lineTo(CPoint(9, 5));
    context->lineTo(CPoint(9, 8));
    for (long x = 5; x <= 9; ++x)
        EXPECT_EQ(pixel(x, 5), 0u) << x;
    EXPECT_EQ(pixel(9, 8), 0u);
    EXPECT_EQ(pixel(4, 5), 0xffffffu);
    EXPECT_EQ(pixel(10, 5), 0xffffffu);
    EXPECT_EQ(pixel(9, 9), 0xffffffu);
}

// With the frame at (30, 40), the fill (0, 0, 3, 3) lands on window x 31..32 and y 41..42, so (33,
// 43) stays white.
TEST_F(DrawContextTest, AFrameAwayFromTheWindowCornerDrawsAndReadsTheMouseAtItsPosition) {
    frame->setPosition(30, 40);
    CDrawContext* moved = frame->createDrawContext();
    moved->setFillColor(kGreenCColor);
    moved->fillRect(CRect(0, 0, 3, 3));
    EXPECT_EQ(pixel(31, 41), 0x00ff00u);
    EXPECT_EQ(pixel(33, 43), 0xffffffu);

    Rect content;
    GetWindowBounds(window, kWindowContentRgn, &content);
    // Carbon's Point lists v before h. The mouse at content offset (37, 45), minus the frame
    // position (30, 40), gives frame point (7, 5).
    const CarbonMouseStep step = {{SInt16(content.top + 45), SInt16(content.left + 37)}, 0, 0};
    CarbonMouseQueuePath(1, &step);
    CPoint where;
    moved->getMouseLocation(where);
    EXPECT_EQ(where, CPoint(7, 5));
    moved->forget();
}

// A blue band is drawn first, so every non-blue pixel belongs to the text. Each one must lie
// inside the box, and the left and right margins may differ by at most 2. For example, text
// spanning x 40..98 leaves 20 and 21.
TEST_F(DrawContextTest, TextIsDrawnCentredInsideItsRectangle) {
    context->setFillColor(kBlueCColor);
    context->setFrameColor(kBlueCColor);
    context->drawRect(CRect(0, 0, kWidth, 60));
    context->fillRect(CRect(0, 0, kWidth, 60));
    const CRect box(20, 10, 120, 25);
    context->setFont(kNormalFontVerySmall);
    // kNormalFontVerySmall is expected to be size 9.
    EXPECT_EQ(context->getFontSize(), 9);
    context->setFontColor(kWhiteCColor);
    context->drawString("-6.02 dB", box, false, kCenterText);

    long first = kWidth, last = -1;
    for (long y = 0; y < 60; ++y)
        for (long x = 0; x < kWidth; ++x) {
            if (pixel(x, y) == 0x0000ffu) continue;
            ASSERT_TRUE(box.pointInside(CPoint(x, y))) << x << "," << y;
            first = std::min(first, x);
            last = std::max(last, x);
        }
    ASSERT_LE(first, last) << "no text drawn";
    EXPECT_LE(std::labs((first - box.left) - (box.right - 1 - last)), 2);
    EXPECT_GT(context->getStringWidth("-6.02 dB"), 0);
}

// The 4 × 3 red surface with blue at (1, 1) is copied onto x 50..53 and y 50..52, and the pixels
// beyond stay white.
TEST_F(DrawContextTest, OffscreenCopiesReplacePixelsWhereTheSurfaceHasThem) {
    auto* offscreen = new COffscreenContext(frame, 4, 3, kRedCColor);
    offscreen->drawPoint(CPoint(1, 1), kBlueCColor);

    offscreen->copyFrom(context, CRect(50, 50, 54, 53));
    EXPECT_EQ(pixel(50, 50), 0xff0000u);
    EXPECT_EQ(pixel(51, 51), 0x0000ffu);
    EXPECT_EQ(pixel(53, 52), 0xff0000u);
    EXPECT_EQ(pixel(54, 50), 0xffffffu);
    EXPECT_EQ(pixel(50, 53), 0xffffffu);

    // From (1, 1) on: only 3 × 2 pixels exist; the rest of the destination keeps its pixels.
    offscreen->copyFrom(context, CRect(60, 60, 70, 70), CPoint(1, 1));
    // The source's (1, 1) lands at (60, 60). Only x 60..62 and y 60..61 receive pixels, so (63,
    // 60) and (60, 62) stay white.
    EXPECT_EQ(pixel(60, 60), 0x0000ffu);
    EXPECT_EQ(pixel(62, 61), 0xff0000u);
    EXPECT_EQ(pixel(63, 60), 0xffffffu);
    EXPECT_EQ(pixel(60, 62), 0xffffffu);
    offscreen->forget();
}

// Button bits 1, 2 and 4 map to left, right and middle. Command maps to kControl, Shift to kShift
// and Option to kAlt. Control with the left button gives kRButton alone, and Control without a
// button gives kApple.
TEST_F(DrawContextTest, MouseButtonsAndModifierKeys) {
    struct Case {
        UInt32 buttons, modifiers;
        long expected;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 0, kLButton},
        {1, cmdKey, kLButton | kControl},
        {1, shiftKey, kLButton | kShift},
        {1, optionKey, kLButton | kAlt},
        {1, controlKey, kRButton}, // a Control-click is a right click
        {0, controlKey, kApple},
        {2, 0, kRButton},
        {4, 0, kMButton},
    };
    for (const Case& c : cases) {
        // Reading the location takes the queued step, so getMouseButtons then reports that step's
        // buttons and keys.
        const CarbonMouseStep step = {{0, 0}, c.buttons, c.modifiers};
        CarbonMouseQueuePath(1, &step);
        CPoint where;
        context->getMouseLocation(where);
        EXPECT_EQ(context->getMouseButtons(), c.expected)
            << "buttons " << c.buttons << " modifiers " << c.modifiers;
    }
}

} // namespace
