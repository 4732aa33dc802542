// The scripted mouse device.
#include "tests/platform/carbon/CarbonTestSupport.h"

namespace {

using MouseTest = CarbonTest;

TEST_F(MouseTest, EachPositionReadTakesTheNextStepOfThePath) {
    const CarbonMouseStep path[] = {
        {{10, 20}, 1, 0},
        {{11, 21}, 1, shiftKey},
        {{12, 22}, 3, cmdKey | optionKey},
    };
    CarbonMouseQueuePath(3, path);
    EXPECT_EQ(CarbonMousePendingSteps(), 3u);
    EXPECT_FALSE(Button()); // nothing is taken before the first position read

    for (const CarbonMouseStep& step : path) {
        Point where{};
        GetGlobalMouse(&where);
        EXPECT_EQ(where.v, step.where.v);
        EXPECT_EQ(where.h, step.where.h);
        // Reading buttons and keys takes no step.
        EXPECT_TRUE(Button());
        EXPECT_EQ(GetCurrentEventButtonState(), step.buttons);
        EXPECT_EQ(GetCurrentKeyModifiers(), step.modifiers | btnState);
        EXPECT_EQ(GetCurrentEventKeyModifiers(), step.modifiers | btnState);
    }
    EXPECT_EQ(CarbonMousePendingSteps(), 0u);

    Point where{};
    GetGlobalMouse(&where); // the path is used up: the button goes up where the mouse is
    EXPECT_EQ(where.v, 12);
    EXPECT_EQ(where.h, 22);
    EXPECT_FALSE(Button());
    EXPECT_EQ(GetCurrentEventButtonState(), 0u);
    EXPECT_EQ(GetCurrentKeyModifiers() & btnState, 0u);
}

TEST_F(MouseTest, ResetEmptiesThePath) {
    const CarbonMouseStep step = {{5, 5}, 1, 0};
    CarbonMouseQueuePath(1, &step);
    CarbonMouseReset();
    Point where{1, 1};
    GetGlobalMouse(&where);
    EXPECT_EQ(where.v, 0);
    EXPECT_EQ(where.h, 0);
    EXPECT_FALSE(Button());
}

} // namespace
