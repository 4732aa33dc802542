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
    EXPECT_EQ(GetCurrentEventButtonState(), 0u); // nothing is taken before the first position read

    for (const CarbonMouseStep& step : path) {
        Point where{};
        GetGlobalMouse(&where);
        EXPECT_EQ(where.v, step.where.v);
        EXPECT_EQ(where.h, step.where.h);
        // Reading buttons and keys takes no step.
        EXPECT_EQ(GetCurrentEventButtonState(), step.buttons);
        EXPECT_EQ(GetCurrentEventKeyModifiers(), step.modifiers | btnState);
    }
    EXPECT_EQ(CarbonMousePendingSteps(), 0u);

    Point where{};
    GetGlobalMouse(&where); // the path is used up: the button goes up where the mouse is
    EXPECT_EQ(where.v, 12);
    EXPECT_EQ(where.h, 22);
    EXPECT_EQ(GetCurrentEventButtonState(), 0u);
    EXPECT_EQ(GetCurrentEventKeyModifiers() & btnState, 0u);
}

TEST_F(MouseTest, ResetEmptiesThePath) {
    const CarbonMouseStep step = {{5, 5}, 1, 0};
    CarbonMouseQueuePath(1, &step);
    CarbonMouseReset();
    Point where{1, 1};
    GetGlobalMouse(&where);
    EXPECT_EQ(where.v, 0);
    EXPECT_EQ(where.h, 0);
    EXPECT_EQ(GetCurrentEventButtonState(), 0u);
}

TEST_F(MouseTest, ALiveSourceIsAskedOnlyWhenThePathIsUsedUp) {
    // A device that moves one pixel right per read and lets go at h 3.
    struct Device {
        int reads = 0;
        static void read(void* refCon, CarbonMouseStep* state) {
            auto* device = static_cast<Device*>(refCon);
            ++device->reads;
            ++state->where.h;
            if (state->where.h >= 3) state->buttons = 0;
        }
    } device;
    const CarbonMouseStep press = {{7, 0}, 1, shiftKey};
    CarbonMouseQueuePath(1, &press);
    CarbonMouseSetSource(&Device::read, &device);
    Point where{};
    GetGlobalMouse(&where); // the path first
    EXPECT_EQ(device.reads, 0);
    // Then the source, from the current state: position, buttons and keys carry over.
    for (SInt16 h = 1; h <= 3; ++h) {
        GetGlobalMouse(&where);
        EXPECT_EQ(where.h, h);
        EXPECT_EQ(where.v, 7);
        EXPECT_EQ(GetCurrentEventButtonState(), h < 3 ? 1u : 0u);
        EXPECT_EQ(GetCurrentEventKeyModifiers() & shiftKey, UInt32(shiftKey));
    }
    EXPECT_EQ(device.reads, 3);

    // Without the source, an empty path lets go of the buttons again.
    CarbonMouseQueuePath(1, &press);
    GetGlobalMouse(&where);
    CarbonMouseSetSource(nullptr, &device);
    GetGlobalMouse(&where);
    EXPECT_EQ(GetCurrentEventButtonState(), 0u);
    EXPECT_EQ(device.reads, 3);
}

} // namespace
