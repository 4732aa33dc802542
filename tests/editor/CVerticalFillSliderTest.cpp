// The fill slider's drawing: the field, the bar between origin and value in whole rows, the
// optional text line, and the copy to the control's rectangle only.
#include "editor/CVerticalFillSlider.h"
#include "support/SurfacePixel.h"
#include "tests/platform/vstgui/VSTGUITestSupport.h"

#include <bit>
#include <cstdio>
#include <string>

namespace {

// The control sits away from the window's corner, so showsBar can check a one-pixel white ring on
// every side of it.
constexpr long kLeft = 10, kTop = 20, kSliderWidth = 15;
constexpr CColor kFill = {200, 40, 10, 0};
constexpr CColor kBack = {10, 20, 90, 0};

// Packs red, green and blue as 0xRRGGBB, the form pixel() answers in; the alpha byte is dropped.
uint32_t hex(CColor c) {
    return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

class FillSliderTest : public VSTGUITest {
protected:
    CVerticalFillSlider* addSlider(long width, long height) {
        auto* slider =
            new CVerticalFillSlider(CRect(kLeft, kTop, kLeft + width, kTop + height), &listener, 1,
                                    kTop, kTop + height, nullptr, nullptr, CPoint(0, 0), kBottom);
        frame->addView(slider);
        return slider;
    }
    // Draws only this view, through a context made by the frame; forget releases that context once
    // the view is done with it.
    void draw(CView* view) {
        CDrawContext* context = frame->createDrawContext();
        view->draw(context);
        context->forget();
    }
    // Rows [top, bottom) of the control show fill, the rest back; the window around it keeps
    // its white.
    ::testing::AssertionResult showsBar(long width, long height, long top, long bottom,
                                        uint32_t fill, uint32_t back) const {
        // The loops run one pixel past the control on each side, so anything drawn outside the
        // control's rectangle shows as a non-white pixel in that ring.
        for (long y = kTop - 1; y <= kTop + height; ++y)
            for (long x = kLeft - 1; x <= kLeft + width; ++x) {
                const long row = y - kTop;
                const bool inside = x >= kLeft && x < kLeft + width && row >= 0 && row < height;
                // Outside the control only white is accepted; inside, a row belongs to the bar
                // when it lies in [top, bottom), else to the back colour.
                const uint32_t want = !inside                        ? 0xffffffu
                                      : (row >= top && row < bottom) ? fill
                                                                     : back;
                if (pixel(x, y) != want)
                    return ::testing::AssertionFailure()
                           << "row " << row << " column " << x - kLeft << ": "
                           << rgbText(pixel(x, y)) << " instead of " << rgbText(want);
            }
        return ::testing::AssertionSuccess();
    }
};

// The bar's edges are 116 − truncate(116 × v) for origin and value. For example, origin 0.5 and
// value 0.75 give 116 − 58 = 58 and 116 − 87 = 29, so rows [29, 58) are filled; value 0.3 gives
// 34.8, truncated to 34, so the top is 82.
TEST_F(FillSliderTest, TheBarRunsFromTheOriginToTheValueInWholeRows) {
    struct Case {
        long height;
        float origin, value;
        long top, bottom; // rows of the bar; top == bottom: no bar
    };
    const Case cases[] = {
        {116, 0.f, 0.f, 116, 116},
        {116, 0.f, 1.f, 0, 116},
        {116, 0.f, 0.5f, 58, 116},
        {116, 0.5f, 0.75f, 29, 58},
        {116, 0.5f, 0.25f, 58, 87},
        {116, 0.5f, 0.5f, 58, 58},
        {116, 0.5f, 1.f, 0, 58},
        {116, 0.5f, 0.f, 58, 116},
        {48, 0.f, 0.5f, 24, 48},
        {116, 0.f, 0.3f, 82, 116}, // 116 × 0.3 = 34.8: truncated, not rounded
        // 116 × this value is just below 82 exactly but rounds to 82 in single precision.
        {116, 0.f, std::bit_cast<float>(0x3f34f72cu), 34, 116},
    };
    // Each case gets a fresh slider, because the cases change origin, colours and height.
    for (const Case& c : cases) {
        CVerticalFillSlider* slider = addSlider(kSliderWidth, c.height);
        slider->origin = c.origin;
        slider->fillColor = kFill;
        slider->backColor = kBack;
        slider->setValue(c.value);
        draw(slider);
        EXPECT_TRUE(showsBar(kSliderWidth, c.height, c.top, c.bottom, hex(kFill), hex(kBack)))
            << "height " << c.height << " origin " << c.origin << " value " << c.value;
        // The removed slider's drawing stays on the surface, so the window is painted white again
        // before the next case checks its ring.
        frame->removeView(slider);
        cairo_surface_t* surface = GetHeadlessWindowSurface(window);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
}

TEST_F(FillSliderTest, DefaultsAreARedBarOnBlackWithoutText) {
    CVerticalFillSlider* slider = addSlider(kSliderWidth, 116);
    EXPECT_EQ(slider->textTop, 0);
    EXPECT_EQ(slider->textHeight, 15);
    EXPECT_EQ(slider->stringConvert, nullptr);
    slider->setValue(0.5f);
    draw(slider);
    // With value 0.5, rows [58, 116) are filled, the same as the origin-0 case, so the default
    // origin behaves as 0.
    EXPECT_TRUE(showsBar(kSliderWidth, 116, 58, 116, 0xef0000, 0x000000));
}

// setValue leaves the control dirty; drawing clears that and records the drawn value as the old
// one. A later idle after a change must clean it again.
TEST_F(FillSliderTest, DrawingMarksTheControlClean) {
    CVerticalFillSlider* slider = addSlider(kSliderWidth, 116);
    slider->setValue(0.7f);
    EXPECT_TRUE(slider->isDirty());
    draw(slider);
    EXPECT_FALSE(slider->isDirty());
    EXPECT_EQ(slider->getOldValue(), 0.7f);
    slider->setDirty(true);
    frame->draw(); // the frame's first full drawing; idle redraws dirty controls from then on
    slider->setValue(0.2f);
    frame->idle();
    EXPECT_FALSE(slider->isDirty());
}

// Holds the last value convert was given, so the test can see that drawing called it.
float gConverted = -1.f;
// Writes the value as a whole percentage, 0.5 giving "50", with at most 256 bytes.
void convert(float value, char* text) {
    gConverted = value;
    std::snprintf(text, 256, "%d", int(value * 100));
}

TEST_F(FillSliderTest, TextIsWhiteAndCentredInTheTextLine) {
    constexpr long kWide = 60;
    CVerticalFillSlider* slider = addSlider(kWide, 116);
    slider->setValue(0.f); // no bar: the text is the only thing on the black field
    draw(slider);
    // Counts non-black pixels in the control's rows [fromRow, toRow) and sums their columns, so
    // sumX / count is the text's horizontal centre. Each lit pixel must have equal red, green and
    // blue.
    auto litPixels = [&](long fromRow, long toRow, long& sumX) {
        long count = 0;
        sumX = 0;
        for (long y = kTop + fromRow; y < kTop + toRow; ++y)
            for (long x = kLeft; x < kLeft + kWide; ++x)
                if (pixel(x, y) != 0) {
                    ++count;
                    sumX += x - kLeft;
                    const uint32_t p = pixel(x, y);
                    EXPECT_TRUE((p >> 16) == (p & 0xff) && ((p >> 8) & 0xff) == (p & 0xff))
                        << "text pixels are grey levels of white";
                }
        return count;
    };
    long sumX = 0;
    EXPECT_EQ(litPixels(0, 116, sumX), 0) << "no text without a convert function";

    slider->setStringConvert(&convert);
    slider->setValue(0.5f);
    // Origin and value are both 0.5, so the bar is empty and only text can light pixels.
    slider->origin = 0.5f; // still no bar
    draw(slider);
    EXPECT_EQ(gConverted, 0.5f);
    const long inLine = litPixels(0, 15, sumX);
    ASSERT_GT(inLine, 10);
    // The centre of the lit pixels must lie within 3 pixels of the middle of the 60-pixel-wide
    // control, column 30.
    EXPECT_NEAR(double(sumX) / double(inLine), kWide / 2.0, 3.0);
    EXPECT_EQ(litPixels(15, 116, sumX), 0) << "the text stays in its 15-row line";
}

} // namespace
