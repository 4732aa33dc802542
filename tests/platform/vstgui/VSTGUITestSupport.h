// A fixture for VSTGUI tests: a frame in a headless window, an editor that logs what the frame
// asks of it, a listener that logs value changes, and a scripted mouse in frame coordinates.
#pragma once

#include "platform/carbon/Carbon.h"
#include "platform/vstgui/vstcontrols.h"
#include "support/SurfacePixel.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct LoggingEditor : VSTGUIEditorInterface {
    std::vector<std::string>* log;
    explicit LoggingEditor(std::vector<std::string>* log) : log(log) {}
    void frameBeginEdit(long tag) override { log->push_back("begin " + std::to_string(tag)); }
    void frameEndEdit(long tag) override { log->push_back("end " + std::to_string(tag)); }
    void frameDoIdleStuff() override { log->push_back("idle"); }
};

struct LoggingListener : CControlListener {
    std::vector<std::string>* log;
    std::vector<float> values;
    explicit LoggingListener(std::vector<std::string>* log) : log(log) {}
    void valueChanged(CDrawContext* context, CControl* control) override {
        EXPECT_NE(context, nullptr);
        log->push_back("changed " + std::to_string(control->getTag()));
        values.push_back(control->getValue());
    }
};

// One step of a mouse path, in frame coordinates.
struct MouseStep {
    long x, y;
    UInt32 buttons = 1;
    UInt32 modifiers = 0;
};

class VSTGUITest : public ::testing::Test {
protected:
    static constexpr long kWidth = 200, kHeight = 150;

    void SetUp() override {
        CarbonClockSetManual(true);
        CarbonMouseReset();
        ASSERT_EQ(CreateHeadlessWindow(kWidth, kHeight, kWindowNoAttributes, &window), noErr);
        frame = new CFrame(CRect(0, 0, kWidth, kHeight), window, &editor);
    }
    void TearDown() override {
        if (frame) frame->forget();
        DisposeWindow(window);
        CarbonMouseReset();
    }

    // Queues the path, then does what the editor does with a click: reads the mouse position
    // (taking the first step) and hands it to the frame with a context on the window.
    void click(const std::vector<MouseStep>& path) {
        Rect content;
        GetWindowBounds(window, kWindowContentRgn, &content);
        long frameX, frameY;
        frame->getPosition(frameX, frameY);
        std::vector<CarbonMouseStep> steps;
        for (const MouseStep& s : path)
            steps.push_back(
                {{SInt16(content.top + frameY + s.y), SInt16(content.left + frameX + s.x)},
                 s.buttons,
                 s.modifiers});
        CarbonMouseQueuePath(steps.size(), steps.data());
        CDrawContext* context = frame->createDrawContext();
        CPoint where;
        context->getMouseLocation(where);
        frame->mouse(context, where);
        context->forget();
    }

    // 0xRRGGBB of a window pixel.
    uint32_t pixel(long x, long y) const {
        return surfacePixel(GetHeadlessWindowSurface(window), x, y);
    }

    std::vector<std::string> log;
    LoggingEditor editor{&log};
    LoggingListener listener{&log};
    WindowRef window = nullptr;
    CFrame* frame = nullptr;
};
