// The editor's value label and the wheel, driven by the mouse events a window delivers: the
// label shows the value of the control held, else of the control the pointer rests on, and
// leaves the panel as it was when it goes; the wheel steps the slider or word switch under the
// pointer.
#include "EditorHost.h"
#include "editor/QuillfenValueText.h"

#include <cmath>
#include <vector>

namespace {

class ValueReadout : public EditorHost {
protected:
    void SetUp() override {
        EditorHost::SetUp();
        ASSERT_NO_FATAL_FAILURE(openEditor());
        tick(12);
    }

    // A mouse event at window pixel (x, y), as the window's face sends it.
    void send(UInt32 kind, long x, long y, UInt32 chord = 0, UInt32 modifiers = 0,
              SInt32 wheel = 0) {
        Rect content;
        GetWindowBounds(window, kWindowContentRgn, &content);
        const Point where{SInt16(content.top + y), SInt16(content.left + x)};
        EventRef event = nullptr;
        ASSERT_EQ(CreateEvent(nullptr, kEventClassMouse, kind, GetCurrentEventTime(), 0, &event),
                  noErr);
        SetEventParameter(event, kEventParamMouseLocation, typeQDPoint, sizeof where, &where);
        SetEventParameter(event, kEventParamMouseChord, typeUInt32, sizeof chord, &chord);
        SetEventParameter(event, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
        SetEventParameter(event, kEventParamMouseWheelDelta, typeSInt32, sizeof wheel, &wheel);
        SendEventToEventTarget(event, GetWindowEventTarget(window));
        ReleaseEvent(event);
    }

    std::vector<uint32_t> picture() const {
        std::vector<uint32_t> pixels;
        for (long y = 0; y < kWindowHeight; ++y)
            for (long x = 0; x < kWindowWidth; ++x)
                pixels.push_back(pixel(x, y));
        return pixels;
    }

    CValueReadout* readout() const { return editor->getReadout(); }
    CRect shownAt() const {
        CRect r;
        return readout()->getViewSize(r);
    }
};

TEST_F(ValueReadout, ThePointerRestingOnAControlShowsItsValueAboveItUntilItLeaves) {
    const std::vector<uint32_t> before = picture();
    send(kEventMouseMoved, 420, 150);
    ASSERT_TRUE(readout()->isShown());
    EXPECT_EQ(readout()->getText(), quillfen::editor::valueText(kWet, fx->getParameter(kWet)));
    const CRect at = shownAt();
    EXPECT_EQ(at.bottom, kWetRect.top - 2);
    // Kept inside the panel at its right edge, clear of the section beside it.
    EXPECT_LE(at.right, quillfen::layout::kClassicWidth - 2);
    EXPECT_NE(picture(), before);

    // The host changes the value: the label follows at the next tick.
    hostSets(kWet, 0.25f);
    tick();
    EXPECT_EQ(readout()->getText(), quillfen::editor::valueText(kWet, 0.25f));

    // Over the background the label goes, and every pixel is as it was without it.
    hostSets(kWet, 0.5f);
    send(kEventMouseMoved, 5, 5);
    tick();
    EXPECT_FALSE(readout()->isShown());
    EXPECT_EQ(picture(), before);
    send(kEventMouseMoved, 230, 150);
    EXPECT_TRUE(readout()->isShown());
    send(kEventMouseExited, 460, 150);
    tick();
    EXPECT_FALSE(readout()->isShown());
    EXPECT_EQ(picture(), before);
}

// A live mouse: the press's button stays down after the click event, and the drag goes on with
// events. The label shows the held control's value all along, even with the pointer off it.
CarbonMouseStep gLiveMouse{};
void liveMouse(void*, CarbonMouseStep* state) {
    *state = gLiveMouse;
}

TEST_F(ValueReadout, TheHeldControlShowsItsValueThroughTheDrag) {
    Rect content;
    GetWindowBounds(window, kWindowContentRgn, &content);
    gLiveMouse = {{SInt16(content.top + 150), SInt16(content.left + 230)}, 1, 0};
    CarbonMouseSetSource(&liveMouse, nullptr);
    click({{230, 150}});
    ASSERT_TRUE(readout()->isShown());
    const std::string pressed = readout()->getText();
    EXPECT_EQ(pressed, quillfen::editor::valueText(kDelayFb, fx->getParameter(kDelayFb)));

    send(kEventMouseDragged, 292, 100, 1); // off the control, over the threshold slider
    EXPECT_EQ(readout()->getText(),
              quillfen::editor::valueText(kDelayFb, fx->getParameter(kDelayFb)));
    EXPECT_NE(readout()->getText(), pressed);
    EXPECT_EQ(shownAt().bottom, kDelayFbRect.top - 2);
    send(kEventMouseUp, 292, 100);
    CarbonMouseSetSource(nullptr, nullptr);
    // Released over the threshold slider: the label shows that one now.
    ASSERT_TRUE(readout()->isShown());
    EXPECT_EQ(readout()->getText(),
              quillfen::editor::valueText(kThreshold, fx->getParameter(kThreshold)));
    EXPECT_EQ(gestures.size(), 2u);
}

TEST_F(ValueReadout, TheWheelStepsTheSliderOrWordUnderThePointer) {
    struct Case {
        SInt32 notches;
        UInt32 modifiers;
        float step;
    };
    // A tenth of the range a notch; with Shift a hundredth.
    const Case cases[] = {
        {1, 0, 0.1f}, {-2, 0, -0.2f}, {1, shiftKey, 0.01f}, {-3, shiftKey, -0.03f}};
    for (const Case& c : cases) {
        hostSets(kDelayFb, 0.5f);
        hostSets(kWet, 0.5f);
        send(kEventMouseWheelMoved, 230, 150, 0, c.modifiers, c.notches);
        EXPECT_NEAR(fx->getParameter(kDelayFb), 0.5f + c.step, 1e-6);
        EXPECT_EQ(fx->getParameter(kWet), 0.5f); // only the one under the pointer
    }
    hostSets(kDelayFb, 0.95f);
    send(kEventMouseWheelMoved, 230, 150, 0, 0, 1);
    EXPECT_EQ(fx->getParameter(kDelayFb), 1.0f); // limited

    // Over a word switch (the sync spin box, the word rows, the duck button) a notch is a
    // word, Shift or not, each turn a gesture; it stops at the first and the last word. The
    // word the host set just before counts, drawn or not.
    const struct {
        QuillfenParameter parameter;
        SInt32 notches;
        UInt32 modifiers;
        int32_t from, to;
    } words[] = {
        {kSync, 1, 0, 7, 8},     {kSync, -2, shiftKey, 7, 5},    {kSync, 3, 0, 14, 15},
        {kDetector, 1, 0, 0, 1}, {kDetector, 5, shiftKey, 1, 2}, {kDetector, -1, 0, 0, 0},
        {kTiming, 1, 0, 0, 1},   {kListen, 1, 0, 0, 1},          {kListen, -1, shiftKey, 1, 0},
        {kDuck, -1, 0, 1, 0}};
    for (const auto& n : words) {
        const auto& info = kParameterTable[n.parameter];
        const auto& place = quillfen::layout::controlOf(n.parameter).place;
        hostSets(n.parameter, info.wordValue(n.from));
        gestures.clear();
        send(kEventMouseWheelMoved, place.left + 4, place.top + 4, 0, n.modifiers, n.notches);
        SCOPED_TRACE(info.name);
        EXPECT_EQ(fx->getParameter(n.parameter), info.wordValue(n.to)) << n.notches;
        EXPECT_EQ(gestures.size(), 2u);
    }
}

// While sync chooses a note, the delay-length slider's label says which length sounds.
TEST_F(ValueReadout, TheDelayLengthSaysTheNoteWhileSyncIsOn) {
    const auto& sync = kParameterTable[kSync];
    hostSets(kSync, sync.wordValue(8));
    send(kEventMouseMoved, 195, 150);
    ASSERT_TRUE(readout()->isShown());
    EXPECT_EQ(readout()->getText(), "1/8d at 120 BPM (no host tempo) = 375.0 ms");
    hostSets(kSync, 0.0f);
    tick();
    EXPECT_EQ(readout()->getText(),
              quillfen::editor::valueText(kDelayLen, fx->getParameter(kDelayLen)));
}

// At every scale the label holds its whole text: its last columns inside the border are the
// box's own colour (a text wider than the label is cut at the border).
TEST_F(ValueReadout, TheLabelHoldsItsWholeTextAtEveryScale) {
    const auto& sync = kParameterTable[kSync];
    const auto& length = quillfen::layout::controlOf(kDelayLen).place;
    for (double scale : CValueReadout::kScales) {
        closeEditor();
        DisposeWindow(window);
        window = nullptr;
        backingScale = scale;
        ASSERT_NO_FATAL_FAILURE(openEditor());
        tick(12);
        for (int32_t note : {3, 8}) { // 1/16t, 1/8d
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", note " << note);
            hostSets(kSync, sync.wordValue(note));
            hostSets(kDelayLen, 0.5f);
            send(kEventMouseMoved, 0, 0);
            send(kEventMouseMoved, (length.left + length.right) / 2, 150);
            tick();
            ASSERT_TRUE(readout()->isShown());
            const CRect at = shownAt();
            const uint32_t box = pixel(long((at.left + 2) * scale), long((at.top + 2) * scale));
            for (long y = long((at.top + 1.5) * scale); y < long((at.bottom - 1.5) * scale); ++y)
                for (long x = long(std::ceil((at.right - 3.0) * scale));
                     x < long((at.right - 1.5) * scale); ++x)
                    ASSERT_EQ(pixel(x, y), box) << readout()->getText() << " at " << x << ", " << y;
        }
    }
}

TEST(ValueText, EachParameterInItsUnits) {
    using quillfen::editor::valueText;
    const struct {
        int32_t index;
        float value;
        const char* text;
    } cases[] = {
        {kDelayLen, 0.25f, "250.0 ms"},
        {kTreshLength, 1.0f, "1000.0 ms"},
        {kThreshold, 0.25f, "\u221212.0 dBFS"},
        {kThreshold, 1.0f, "0.0 dBFS"},
        {kOutVol, 0.0f, "\u2212\u221e dB"},
        {kWet, 0.5f, "\u22126.0 dB"},
        {kDelayFb, 0.9999f, "0.0 dB"}, // rounds to zero: no sign
        {kDelayPan, 0.5f, "centre"},
        {kDelayPan, 0.8f, "80% L"},
        {kDelayPan, 0.1f, "90% R"},
        {kFilterType, 0.0f, "LP"},
        {kFilterType, 0.7f, "HP"},
        {kDirection, 1.0f, "up"},
        {kFilterReso, 1.0f, "0.98"},
        {kFilterCutoff, 0.5f, "0.500"},
        {kDetector, 0.5f, "peak"},
        {kTiming, 1.0f, "seconds"},
        {kAttack, 0.566323f, "5.0 ms"}, // logarithmic, 0.1 … 100 ms
        {kFade, 1.0f, "50.0 ms"},
        {kHysteresis, 0.25f, "6.0 dB"},
        {kSync, 8.0f / 15.0f, "1/8d"},
        {kListen, 1.0f, "key"},
        {kNumParams, 0.5f, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueText(c.index, c.value), c.text) << c.index << " at " << c.value;

    // The length that sounds while sync chooses a note: rounded to whole samples at 44100 Hz,
    // and halved to fit the one-second line.
    const auto& sync = kParameterTable[kSync];
    const struct {
        int32_t note;
        double tempo;
        const char* text;
    } synced[] = {
        {0, 120.0, ""},
        {8, 120.0, "1/8d at 120 BPM = 375.0 ms"},
        {8, 0.0, "1/8d at 120 BPM (no host tempo) = 375.0 ms"},
        {3, 97.5, "1/16t at 97.5 BPM = 102.6 ms"},
        {15, 120.0, "1/1 at 120 BPM, as 1/2 = 1000.0 ms"},
        {14, 90.0, "1/2d at 90 BPM, as 1/4d = 1000.0 ms"},
    };
    for (const auto& c : synced)
        EXPECT_EQ(quillfen::editor::syncedLengthText(sync.wordValue(c.note), c.tempo), c.text)
            << sync.word(c.note) << " at " << c.tempo;
}

} // namespace
