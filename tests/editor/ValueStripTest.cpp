// The strip beneath the panels: every control's value in its unit and the host's tempo, always
// shown and following the host; and the threshold slider's travel in dB with a level detector.
#include "EditorHost.h"
#include "editor/QuillfenValueText.h"

#include <cmath>

namespace {

namespace layout = quillfen::layout;
constexpr uint32_t kValueWell = 0x15171b;

class ValueStrip : public EditorHost {
protected:
    void SetUp() override {
        EditorHost::SetUp();
        ASSERT_EQ(effectHost->prepare(2, 2), noErr);
        ASSERT_NO_FATAL_FAILURE(openEditor());
        tick(12);
    }

    // At scale, whether the label of p shows its text clear of its well's right end: its last
    // two points are the well's colour, and some pixel before them is not.
    ::testing::AssertionResult fitsItsWell(CValueLabel* label, double scale) const {
        CRect r;
        label->getViewSize(r);
        bool inked = false;
        for (long y = long(r.top * scale); y < long(r.bottom * scale); ++y)
            for (long x = long(r.left * scale); x < long(r.right * scale); ++x) {
                const bool margin = x >= long(std::ceil((r.right - 2) * scale));
                if (margin && pixel(x, y) != kValueWell)
                    return ::testing::AssertionFailure()
                           << '"' << label->getText() << "\" reaches " << x << ", " << y;
                inked |= !margin && pixel(x, y) != kValueWell;
            }
        if (!inked) return ::testing::AssertionFailure() << '"' << label->getText() << "\" unseen";
        return ::testing::AssertionSuccess();
    }

    void reopenAt(double scale) {
        closeEditor();
        DisposeWindow(window);
        window = nullptr;
        backingScale = scale;
        ASSERT_NO_FATAL_FAILURE(openEditor());
        tick(12);
    }

    // The host's transport, as a host's callbacks give it; tempo 0: none.
    static double gTempo;
    void hostTempo(double tempo) {
        gTempo = tempo;
        HostCallbackInfo callbacks{};
        callbacks.hostUserData = this;
        if (tempo > 0)
            callbacks.beatAndTempoProc = [](void*, Float64* beat, Float64* bpm) -> OSStatus {
                if (beat) *beat = 0;
                if (bpm) *bpm = gTempo;
                return noErr;
            };
        ASSERT_EQ(AudioUnitSetProperty(effectHost->unit, kAudioUnitProperty_HostCallbacks,
                                       kAudioUnitScope_Global, 0, &callbacks, sizeof callbacks),
                  noErr);
        effectHost->input.assign(2, std::vector<float>(effectHost->cursor + 64, 0.0f));
        ASSERT_EQ(effectHost->render(64), noErr);
        tick();
    }
};
double ValueStrip::gTempo = 0;

// Each value, at the bottom, the middle and the top of its range and as the host sets it, in
// the units the label over a control uses, drawn in its well.
TEST_F(ValueStrip, EveryControlShowsItsValueInItsUnit) {
    for (int32_t p = 0; p < kNumParams; ++p) {
        SCOPED_TRACE(kParameterTable[size_t(p)].name);
        CValueLabel* label = editor->getValueLabel(p);
        ASSERT_NE(label, nullptr);
        CRect r;
        label->getViewSize(r);
        EXPECT_EQ(
            r.top,
            layout::valuePlace(layout::valueCell(layout::controlOf(QuillfenParameter(p)))).top);
        EXPECT_GE(r.top, layout::kPanelHeight);
        const float before = fx->getParameter(p);
        for (float value : {0.0f, 0.37f, 1.0f}) {
            hostSets(AudioUnitParameterID(p), value);
            tick();
            EXPECT_EQ(label->getText(), quillfen::editor::valueText(p, fx->getParameter(p)));
            EXPECT_TRUE(fitsItsWell(label, 1.0));
        }
        hostSets(AudioUnitParameterID(p), before);
    }
}

// The longest texts fit their wells at every scale the editor is drawn at.
TEST_F(ValueStrip, EveryValueFitsItsWellAtEveryScale) {
    for (double scale : {1.5, 2.0}) {
        ASSERT_NO_FATAL_FAILURE(reopenAt(scale));
        for (float value : {0.0f, 0.37f, 1.0f}) {
            for (int32_t p = 0; p < kNumParams; ++p)
                hostSets(AudioUnitParameterID(p), value);
            tick();
            for (int32_t p = 0; p < kNumParams; ++p)
                EXPECT_TRUE(fitsItsWell(editor->getValueLabel(p), scale))
                    << "scale " << scale << ", " << kParameterTable[size_t(p)].name;
            EXPECT_TRUE(fitsItsWell(editor->getTempoLabel(), scale));
        }
    }
}

// The host's tempo on the panel, and in the length a note gives the delay; without one, the
// default the effect plays at, said so.
TEST_F(ValueStrip, TheHostsTempoIsShownAndSetsTheSyncedLength) {
    const auto& sync = kParameterTable[kSync];
    hostSets(kSync, sync.wordValue(8)); // 1/8d
    tick();
    EXPECT_EQ(editor->getTempoLabel()->getText(), "none");
    EXPECT_EQ(editor->getValueLabel(kDelayLen)->getText(), "375.0 ms");
    EXPECT_EQ(editor->getValueLabel(kSync)->getText(), "1/8d");

    ASSERT_NO_FATAL_FAILURE(hostTempo(100.0));
    EXPECT_EQ(editor->getTempoLabel()->getText(), "100 BPM");
    EXPECT_EQ(editor->getValueLabel(kDelayLen)->getText(), "450.0 ms");
    EXPECT_TRUE(fitsItsWell(editor->getTempoLabel(), 1.0));
    // The label over the delay length says so too.
    const auto& length = layout::controlOf(kDelayLen).place;
    Rect content;
    GetWindowBounds(window, kWindowContentRgn, &content);
    const Point where{SInt16(content.top + 150), SInt16(content.left + length.left + 5)};
    EventRef event = nullptr;
    ASSERT_EQ(
        CreateEvent(nullptr, kEventClassMouse, kEventMouseMoved, GetCurrentEventTime(), 0, &event),
        noErr);
    SetEventParameter(event, kEventParamMouseLocation, typeQDPoint, sizeof where, &where);
    SendEventToEventTarget(event, GetWindowEventTarget(window));
    ReleaseEvent(event);
    ASSERT_TRUE(editor->getReadout()->isShown());
    EXPECT_EQ(editor->getReadout()->getText(), "1/8d at 100 BPM = 450.0 ms");

    // The host stops giving a tempo.
    ASSERT_NO_FATAL_FAILURE(hostTempo(0.0));
    EXPECT_EQ(editor->getTempoLabel()->getText(), "none");
    EXPECT_EQ(editor->getReadout()->getText(), "1/8d at 120 BPM (no host tempo) = 375.0 ms");
}

// With the peak or rms detector the threshold slider's travel is -60 … 0 dBFS; with sample it
// is the level itself. The parameter stays the level either way.
TEST_F(ValueStrip, WithALevelDetectorTheThresholdTravelsInDecibels) {
    const CRect& r = kThresholdRect;
    const long x = (r.left + r.right) / 2, row = r.top + 104; // 10 % of the travel up
    const float travel = 1.0f - 105.0f / 116.0f;
    const struct {
        const char* name;
        float detector;
        double decibels; // what the click sets
    } cases[] = {{"rms", 1.0f, -60.0 * (1.0 - travel)},
                 {"peak", 0.5f, -60.0 * (1.0 - travel)},
                 {"sample", 0.0f, 20.0 * std::log10(travel)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hostSets(kDetector, c.detector);
        tick();
        click({{x, row}});
        tick();
        const float level = fx->getParameter(kThreshold);
        EXPECT_NEAR(20.0 * std::log10(level), c.decibels, 0.01);
        EXPECT_EQ(editor->getValueLabel(kThreshold)->getText(),
                  quillfen::editor::valueText(kThreshold, level));
    }
    // rms at 10 % of the travel: about -54 dBFS.
    hostSets(kDetector, 1.0f);
    tick();
    click({{x, row}});
    tick();
    EXPECT_EQ(editor->getValueLabel(kThreshold)->getText(), "\u221254.3 dBFS");

    // The host's level, shown on the travel: -6 dBFS is 90 % up (104 of 116 rows), silence at
    // the bottom; back to sample, the level itself.
    hostSets(kThreshold, std::pow(10.0f, -6.0f / 20.0f));
    tick();
    EXPECT_TRUE(showsBar(r, 12, 116, kDelayFill));
    EXPECT_EQ(unitValue(kThreshold), std::pow(10.0f, -6.0f / 20.0f));
    hostSets(kThreshold, 0.0f);
    tick();
    EXPECT_TRUE(showsBar(r, 116, 116, kDelayFill));
    hostSets(kThreshold, 0.5f);
    hostSets(kDetector, 0.0f);
    tick();
    EXPECT_TRUE(showsBar(r, 58, 116, kDelayFill));
}

} // namespace
