// The on/off button: which half of its bitmap shows, and what a click does.
#include "tests/platform/vstgui/VSTGUITestSupport.h"

namespace {

// Passed to the listener, so a click logs "changed 6".
constexpr long kButtonTag = 6;
// 8 × 5, the size of one half of the bitmap.
const CRect kButton(40, 40, 48, 45);

class OnOffButtonTest : public VSTGUITest {
protected:
    // The 8 × 10 bitmap is red in rows 0..4 and blue in rows 5..9. Each half gets an outline plus
    // a fill so every pixel is coloured.
    void SetUp() override {
        VSTGUITest::SetUp();
        // Two 8 × 5 pictures stacked: red above, blue below.
        bitmap = new CBitmap(*frame, 8, 10);
        CDrawContext* context = frame->createDrawContext();
        auto* painter = new COffscreenContext(context, bitmap, true);
        for (auto [top, colour] : {std::pair{0L, kRedCColor}, {5L, kBlueCColor}}) {
            painter->setFrameColor(colour);
            painter->setFillColor(colour);
            painter->drawRect(CRect(0, top, 8, top + 5));
            painter->fillRect(CRect(0, top, 8, top + 5));
        }
        painter->forget();
        context->forget();
        button = new COnOffButton(kButton, &listener, kButtonTag, bitmap);
        frame->addView(button);
    }
    // The base TearDown forgets the frame first, which drops the button's reference. The fixture's
    // own reference is released after that.
    void TearDown() override {
        VSTGUITest::TearDown();
        bitmap->forget();
    }
    CBitmap* bitmap = nullptr;
    COnOffButton* button = nullptr;
};

// Value 0 shows red, while 0.3 and 1 show blue. The row just below the button stays white.
TEST_F(OnOffButtonTest, OnlyTheValueZeroShowsTheUpperHalf) {
    const std::pair<float, uint32_t> cases[] = {
        {0.f, 0xff0000u}, {0.3f, 0x0000ffu}, {1.f, 0x0000ffu}};
    for (auto [value, colour] : cases) {
        button->setValue(value);
        EXPECT_TRUE(button->isDirty());
        frame->draw();
        EXPECT_FALSE(button->isDirty());
        EXPECT_EQ(pixel(kButton.left, kButton.top), colour) << value;
        EXPECT_EQ(pixel(kButton.right - 1, kButton.bottom - 1), colour) << value;
        EXPECT_EQ(pixel(kButton.left, kButton.bottom), 0xffffffu) << value;
    }
}

// The values 0 and 0.3 become 1, and 1 and 2.5 become 0. Shift, Command and Option do not change
// this, and no begin or end edit is logged. A Control-click is a right click and leaves the value
// and the log alone.
TEST_F(OnOffButtonTest, ALeftClickTogglesRunsIdleWorkThenTellsTheListener) {
    const std::pair<float, float> cases[] = {{0.f, 1.f}, {0.3f, 1.f}, {1.f, 0.f}, {2.5f, 0.f}};
    for (auto [before, after] : cases) {
        log.clear();
        button->setValue(before);
        click({{kButton.left + 1, kButton.top + 1, 1, shiftKey | cmdKey | optionKey}});
        EXPECT_FLOAT_EQ(button->getValue(), after) << before;
        EXPECT_EQ(log, (std::vector<std::string>{"idle", "changed 6"})); // no edit
    }
    log.clear();
    click({{kButton.left + 1, kButton.top + 1, 1, controlKey}});
    EXPECT_FLOAT_EQ(button->getValue(), 0.f);
    EXPECT_TRUE(log.empty());
}

TEST_F(OnOffButtonTest, TheButtonHoldsItsOwnReferenceToTheBitmap) {
    // Two references are held, the fixture's and the button's. When the frame and its button are
    // gone, only the fixture's remains.
    EXPECT_EQ(bitmap->getNbReference(), 2);
    frame->forget();
    frame = nullptr;
    EXPECT_EQ(bitmap->getNbReference(), 1);
}

} // namespace
