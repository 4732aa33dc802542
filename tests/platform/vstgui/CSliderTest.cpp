// The vertical slider as the editor builds it: no bitmaps, free click, minimum at the bottom.
#include "tests/platform/vstgui/VSTGUITestSupport.h"

namespace {

// A slider from y 20 to y 136: 116 pixels, the reference line at y 19.
constexpr long kSliderTop = 20, kSliderBottom = 136, kX = 17, kSliderTag = 3;

// The value a left drag without Shift sets at frame row y.
float valueAt(long y) {
    const float v = 1.f - float(y - (kSliderTop - 1)) / float(kSliderBottom - kSliderTop);
    return v < 0.f ? 0.f : v > 1.f ? 1.f : v;
}

class SliderTest : public VSTGUITest {
protected:
    void SetUp() override {
        VSTGUITest::SetUp();
        slider =
            new CVerticalSlider(CRect(10, kSliderTop, 25, kSliderBottom), &listener, kSliderTag,
                                kSliderTop, kSliderBottom, nullptr, nullptr, CPoint(0, 0), kBottom);
        frame->addView(slider);
    }
    CVerticalSlider* slider = nullptr;
};

TEST_F(SliderTest, TheValueUnderTheMouse) {
    const std::pair<long, float> cases[] = {
        {0, 1.f},                        // above the control
        {19, 1.f},                       // the row just above it
        {kSliderTop, 1.f - 1.f / 116.f}, // its top row
        {78, 1.f - 59.f / 116.f},
        {kSliderBottom - 1, 0.f}, // its last row
        {kSliderBottom + 100, 0.f},
    };
    for (auto [y, expected] : cases) {
        slider->setValue(0.5f);
        click({{kX, kSliderTop + 1}, {kX, y}});
        EXPECT_FLOAT_EQ(slider->getValue(), expected) << "y " << y;
    }
}

TEST_F(SliderTest, ADragIsOneEditFollowingTheMouseWithIdleWorkBetweenReads) {
    click({{kX, kSliderTop}, {kX, 78}, {kX, 200}});
    EXPECT_EQ(listener.values, (std::vector<float>{valueAt(kSliderTop), valueAt(78), 0.f}));
    const std::vector<std::string> expected = {"begin 3", "changed 3", "idle", "changed 3",
                                               "idle",    "changed 3", "idle", "end 3"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(frame->getEditView(), slider);
}

TEST_F(SliderTest, ShiftMovesATenthAsFastFromTheValueWhenShiftWentDown) {
    click({{kX, 78},
           {kX, kSliderTop, 1, shiftKey},
           {kX, kSliderBottom, 1, shiftKey},
           {kX, kSliderTop}});
    const float anchor = valueAt(78);
    const float rawBottom =
        1.f - float(kSliderBottom - (kSliderTop - 1)) / 116.f; // below 0 before limiting
    ASSERT_EQ(listener.values.size(), 4u);
    EXPECT_FLOAT_EQ(listener.values[0], anchor);
    EXPECT_FLOAT_EQ(listener.values[1], anchor + (valueAt(kSliderTop) - anchor) / 10.f);
    EXPECT_FLOAT_EQ(listener.values[2], anchor + (rawBottom - anchor) / 10.f);
    EXPECT_FLOAT_EQ(listener.values[3], valueAt(kSliderTop)); // Shift released: full speed again
}

// The events a window delivers give a drag the values the tracking loop gives it: the press,
// each move with the button held (outside the control too: the frame sends them to the control
// that took the press), the release. Without the loop's idle work between reads.
TEST_F(SliderTest, ADragDeliveredAsEventsGivesTheValuesOfTheTrackingLoop) {
    const std::vector<MouseStep> paths[] = {
        {{kX, kSliderTop}, {kX, 78}, {kX, 200}},
        {{kX, 78}, {kX, kSliderTop, 1, shiftKey}, {kX, kSliderBottom, 1, shiftKey}, {kX, 30}},
        {{kX, 60}, {150, 10, 1, shiftKey}, {kX, 90}, {kX, 100, 1, shiftKey}},
    };
    for (const auto& path : paths) {
        slider->setValue(0.5f);
        log.clear();
        listener.values.clear();
        click(path);
        const std::vector<float> looped = listener.values;
        std::vector<std::string> expected;
        for (const std::string& entry : log)
            if (entry != "idle") expected.push_back(entry);

        slider->setValue(0.5f);
        log.clear();
        listener.values.clear();
        for (size_t i = 0; i < path.size(); ++i) {
            CPoint where(path[i].x, path[i].y);
            const long buttons = CDrawContext::mouseButtonsOf(path[i].buttons, path[i].modifiers);
            if (i == 0)
                EXPECT_EQ(frame->onMouseDown(where, buttons), kMouseEventHandled);
            else
                EXPECT_EQ(frame->onMouseMoved(where, buttons), kMouseEventHandled);
            EXPECT_TRUE(slider->isTracking());
        }
        CPoint last(path.back().x, path.back().y);
        EXPECT_EQ(frame->onMouseUp(last, 0), kMouseEventHandled);
        EXPECT_FALSE(slider->isTracking());
        EXPECT_EQ(frame->getMouseDownView(), nullptr);
        EXPECT_EQ(listener.values, looped);
        EXPECT_EQ(log, expected);
    }
}

TEST_F(SliderTest, CommandClickSetsTheDefaultValueAndTellsOnlyAChange) {
    slider->setValue(0.2f);
    slider->setDirty(false);
    click({{kX, 78, 1, cmdKey}});
    EXPECT_FLOAT_EQ(slider->getValue(), 0.5f);
    EXPECT_EQ(log, std::vector<std::string>{"changed 3"}); // no edit, no tracking

    log.clear();
    slider->setDirty(false); // drawn at 0.5
    click({{kX, 78, 1, cmdKey}});
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(CarbonMousePendingSteps(), 0u);
}

TEST_F(SliderTest, ClicksThatAreNotLeftClicksAreIgnored) {
    struct Case {
        UInt32 buttons, modifiers;
        bool mouseEnabled;
    };
    const Case cases[] = {
        {1, controlKey, true}, // Control-click: a right click
        {2, 0, true},
        {0, 0, true},
        {1, 0, false},
    };
    for (const Case& c : cases) {
        slider->setValue(0.25f);
        slider->setMouseEnabled(c.mouseEnabled);
        click({{kX, 78, c.buttons, c.modifiers}, {kX, 90}});
        EXPECT_FLOAT_EQ(slider->getValue(), 0.25f);
        EXPECT_TRUE(log.empty());
        CarbonMouseReset();
    }
}

TEST_F(SliderTest, ArrowKeysAndTheWheelStepTheValue) {
    struct Case {
        UInt8 key, modifier;
        float start, expected;
    };
    const Case cases[] = {
        {VKEY_UP, 0, 0.5f, 0.6f},   {VKEY_RIGHT, 0, 0.5f, 0.6f},
        {VKEY_DOWN, 0, 0.5f, 0.4f}, {VKEY_LEFT, MODIFIER_SHIFT, 0.5f, 0.49f},
        {VKEY_UP, 0, 0.95f, 1.f},   {VKEY_DOWN, 0, 0.05f, 0.f},
    };
    for (const Case& c : cases) {
        slider->setValue(c.start);
        VstKeyCode key{0, c.key, c.modifier};
        EXPECT_EQ(slider->onKeyDown(key), 1);
        EXPECT_FLOAT_EQ(slider->getValue(), c.expected);
    }
    VstKeyCode letter{'a', 0, 0};
    EXPECT_EQ(slider->onKeyDown(letter), -1);

    // The frame gives the wheel and the keys to the control clicked last.
    slider->setValue(0.5f);
    click({{kX, 78, 0}});
    EXPECT_EQ(frame->getFocusView(), slider);
    EXPECT_TRUE(frame->onWheel(nullptr, CPoint(0, 0), 2.f));
    EXPECT_FLOAT_EQ(slider->getValue(), 0.7f);
    const CarbonMouseStep shift = {{0, 0}, 0, shiftKey};
    CarbonMouseQueuePath(1, &shift);
    Point ignored;
    GetGlobalMouse(&ignored);
    EXPECT_TRUE(frame->onWheel(nullptr, CPoint(0, 0), -1.f));
    EXPECT_FLOAT_EQ(slider->getValue(), 0.69f);
    VstKeyCode up{0, VKEY_UP, 0};
    EXPECT_EQ(frame->onKeyDown(up), 1);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.79f);
}

} // namespace
