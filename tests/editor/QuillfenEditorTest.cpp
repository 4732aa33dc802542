// The Quillfen editor driven as a host drives it: the view component opened for an effect
// instance in a headless window, the 15 ms timer run on the manual clock, clicks and drags
// through the window's content region.
#include "EditorHost.h"
#include "support/SurfacePixel.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace {

// A button's rectangle: as wide as its bitmap, half as high.
CRect buttonRect(long left, long top, const BuiltBitmap& bitmap) {
    return CRect(left, top, left + bitmap.width(), top + bitmap.height() / 2);
}

// The value a click on row y of a 116-row slider whose top is at top sets.
float valueAtRow(long top, long y) {
    return 1.f - float(y - (top - 1)) / 116.f;
}

// Records what another parameter listener (a host's generic view, say) hears.
struct HeardValues {
    std::vector<AudioUnitParameterValue> values;
    AUParameterListenerRef listener = nullptr;
    HeardValues(AudioUnit unit, std::initializer_list<AudioUnitParameterID> ids) {
        EXPECT_EQ(
            AUListenerCreate(
                [](void* refCon, void*, const AudioUnitParameter*, AudioUnitParameterValue value) {
                    static_cast<HeardValues*>(refCon)->values.push_back(value);
                },
                this, nullptr, nullptr, 0.1f, &listener),
            noErr);
        for (AudioUnitParameterID id : ids) {
            AudioUnitParameter parameter{unit, id, kAudioUnitScope_Global, 0};
            EXPECT_EQ(AUListenerAddParameter(listener, this, &parameter), noErr);
        }
    }
    ~HeardValues() { AUListenerDispose(listener); }
};

using EditorTest = EditorHost;

TEST_F(EditorTest, NothingForElevenTicksThenAFullDrawingThenOnlyDirtyControls) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    const BuiltBitmap background("bmp10001.png");
    Rect bounds;
    GetControlBounds(pane, &bounds);
    EXPECT_EQ(bounds.right - bounds.left, background.width());
    EXPECT_EQ(bounds.bottom - bounds.top, background.height());

    tick(11);
    EXPECT_TRUE(windowIsBlank());
    tick();
    EXPECT_TRUE(showsBitmap(CRect(0, 0, 450, 60), background, 0));
    EXPECT_TRUE(showsBar(kDelayFbRect, 70, 116, kDelayFill)); // 0.4

    // Marks where nothing should be drawn again unless it changes.
    paint(5, 5, 0x00ff00);
    paint(420, 90, 0x00ff00);
    paint(230, 90, 0x00ff00);
    tick(3);
    EXPECT_EQ(pixel(5, 5), 0x00ff00u);
    EXPECT_EQ(pixel(420, 90), 0x00ff00u);

    // A host change is stored at once and drawn by the next tick, never inside the call.
    hostSets(kDelayFb, 0.9f);
    EXPECT_EQ(editor->getControl(kDelayFb)->getValue(), 0.9f);
    EXPECT_EQ(pixel(230, 90), 0x00ff00u);
    tick();
    EXPECT_TRUE(showsBar(kDelayFbRect, 116 - 104, 116, kDelayFill)); // 116 × 0.9 = 104.4
    EXPECT_EQ(pixel(5, 5), 0x00ff00u);
    EXPECT_EQ(pixel(420, 90), 0x00ff00u);
}

TEST_F(EditorTest, ADrawContentEventDrawsEverythingEvenDuringStartUp) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    tick(3);
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassWindow, kEventWindowDrawContent, 0, kEventAttributeNone,
                &event);
    EXPECT_EQ(SendEventToEventTarget(event, GetWindowEventTarget(window)), eventNotHandledErr);
    ReleaseEvent(event);
    EXPECT_TRUE(showsBitmap(CRect(0, 0, 450, 60), BuiltBitmap("bmp10001.png"), 0));
    EXPECT_TRUE(showsBar(kWetRect, 58, 116, kDelayFill));
}

TEST_F(EditorTest, TheDefaultProgramAsDrawn) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    tick(12);
    const struct {
        const char* name;
        CRect rect;
        long top, bottom;
        uint32_t fill;
    } sliders[] = {
        {"outvol", kOutVolRect, 0, 116, kFilterFill},
        {"cutoff", kCutoffRect, 0, 48, kFilterFill},
        {"reso", kResoRect, 48, 48, kFilterFill},
        {"delay-len", kDelayLenRect, 58, 116, kDelayFill},
        {"delay-fb", kDelayFbRect, 70, 116, kDelayFill},
        {"threshold", kThresholdRect, 0, 116, kDelayFill},
        {"tresh.length", kTreshLengthRect, 0, 116, kDelayFill},
        {"pan", kPanRect, 58, 58, kDelayFill},
        {"wet", kWetRect, 58, 116, kDelayFill},
    };
    for (const auto& s : sliders)
        EXPECT_TRUE(showsBar(s.rect, s.top, s.bottom, s.fill)) << s.name;
    const BuiltBitmap filterType("bmp10002.png"), direction("bmp10003.png");
    EXPECT_TRUE(showsBitmap(buttonRect(89, 84, filterType), filterType, 0));
    EXPECT_TRUE(showsBitmap(buttonRect(303, 131, direction), direction, 0));
}

TEST_F(EditorTest, ThePanBarGrowsFromTheMiddle) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    tick(12);
    const struct {
        float value;
        long top, bottom;
    } cases[] = {{0.5f, 58, 58}, {1.f, 0, 58}, {0.f, 58, 116}, {0.75f, 29, 58}, {0.25f, 58, 87}};
    for (const auto& c : cases) {
        hostSets(kDelayPan, c.value);
        tick();
        EXPECT_TRUE(showsBar(kPanRect, c.top, c.bottom, kDelayFill)) << "pan " << c.value;
    }
}

TEST_F(EditorTest, TheControlShowsTheEffectsValueNotTheOneReported) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    editor->setParameter(kDelayFb, 0.9f);
    EXPECT_EQ(editor->getControl(kDelayFb)->getValue(), 0.4f);
    hostSets(kWet, 1.5f); // the effect limits it
    EXPECT_EQ(editor->getControl(kWet)->getValue(), 1.f);
}

TEST_F(EditorTest, ASliderDragIsOneGestureHeardByTheHostAndOtherListeners) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    tick(12);
    HeardValues heard(effectHost->unit, {kDelayFb});
    const long x = 230, top = kDelayFbRect.top;
    EXPECT_EQ(click({{x, top + 10}, {x, top + 30}, {x, top + 58}}), eventNotHandledErr);

    const float last = valueAtRow(top, top + 58);
    const std::vector<Gesture> expected = {
        {view, effectHost->unit, kDelayFb, kAudioUnitCarbonViewEvent_MouseDownInControl},
        {view, effectHost->unit, kDelayFb, kAudioUnitCarbonViewEvent_MouseUpInControl},
    };
    EXPECT_EQ(gestures, expected);
    EXPECT_EQ(heard.values,
              (std::vector<float>{valueAtRow(top, top + 10), valueAtRow(top, top + 30), last}));
    EXPECT_EQ(fx->getParameter(kDelayFb), last);
    EXPECT_EQ(unitValue(kDelayFb), last);
    EXPECT_EQ(editor->getControl(kDelayFb)->getValue(), last);
    tick();
    EXPECT_TRUE(showsBar(kDelayFbRect, 116 - long(116.f * last), 116, kDelayFill));
}

TEST_F(EditorTest, ClickPositionsFromTopRowToLastRow) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    const long x = 230, top = kDelayFbRect.top;
    const struct {
        long y;
        float value;
    } cases[] = {{top, 1.f - 1.f / 116.f}, {top + 57, valueAtRow(top, top + 57)}, {top + 115, 0.f}};
    for (const auto& c : cases) {
        click({{x, c.y}});
        EXPECT_EQ(fx->getParameter(kDelayFb), c.value) << "row " << c.y - top;
    }
    click({{x, top - 1}}); // just above the slider: nothing there
    EXPECT_EQ(fx->getParameter(kDelayFb), 0.f);
}

TEST_F(EditorTest, ClicksAreMovedByTheViewsOffsetInANonCompositingWindow) {
    ASSERT_NO_FATAL_FAILURE(
        openEditor(fullBundle(), kWindowNoAttributes, Float32Point{10.7f, 20.2f}, 480, 260));
    const long x = 230, top = kDelayFbRect.top;
    click({{x + 10, top + 20}}); // offsets truncated: 10 and 20
    EXPECT_EQ(fx->getParameter(kDelayFb), 1.f - 1.f / 116.f);
    click({{x + 10, top + 20 + 115}});
    EXPECT_EQ(fx->getParameter(kDelayFb), 0.f);
}

TEST_F(EditorTest, TheFilterTypeButtonTogglesWithoutAGesture) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    tick(12);
    const BuiltBitmap bitmap("bmp10002.png");
    const CRect button = buttonRect(89, 84, bitmap);
    const long halfHeight = bitmap.height() / 2;
    HeardValues heard(effectHost->unit, {kFilterType});

    const struct {
        float expected;
        long shownFrom;
    } clicks[] = {{1.f, halfHeight}, {0.f, 0}};
    for (const auto& c : clicks) {
        click({{button.left + 5, button.top + 5}});
        EXPECT_EQ(fx->getParameter(kFilterType), c.expected);
        EXPECT_EQ(unitValue(kFilterType), c.expected);
        tick();
        EXPECT_TRUE(showsBitmap(button, bitmap, c.shownFrom)) << "value " << c.expected;
    }
    EXPECT_EQ(heard.values, (std::vector<float>{1.f, 0.f}));
    EXPECT_TRUE(gestures.empty());

    // Only 0 shows the upper half: a host's 0.3 (still low-pass) shows the lower one, and a
    // click from there sets high-pass.
    hostSets(kFilterType, 0.3f);
    tick();
    EXPECT_TRUE(showsBitmap(button, bitmap, halfHeight));
    click({{button.left + 5, button.top + 5}});
    EXPECT_EQ(fx->getParameter(kFilterType), 1.f);
}

// The section beside the panel: a slider drag is one gesture, as on the panel; a word switch
// takes the word of the row clicked and the duck button steps to its other word, without a
// gesture. The sync spin box steps a note a click (up in its upper half, down in its lower)
// or every 6 pixels dragged, stopping at the last, each press one gesture. Each shows what it
// set once the timer has drawn it.
TEST_F(EditorTest, TheListeningControlsSetTheirParameters) {
    namespace layout = quillfen::layout;
    ASSERT_NO_FATAL_FAILURE(openEditor());
    tick(12);
    const BuiltBitmap detector("bmp10004.png"), timing("bmp10005.png"), duck("bmp10006.png"),
        listen("bmp10007.png"), sync("bmp10008.png");
    constexpr uint32_t kListenFill = 0x5fa8d3;
    const auto sliderAt = [](const layout::Place& p) {
        return CRect(p.left, p.top, p.right, p.bottom);
    };
    // A switch is as wide as its bitmap and as high as one of its pictures.
    const auto switchAt = [](const layout::Place& p, const BuiltBitmap& b, long words) {
        return CRect(p.left, p.top, p.left + b.width(), p.top + b.height() / words);
    };
    const CRect attack = sliderAt(layout::controlOf(kAttack).place),
                hysteresis = sliderAt(layout::controlOf(kHysteresis).place);
    const CRect detectorRect = switchAt(layout::controlOf(kDetector).place, detector, 3),
                timingRect = switchAt(layout::controlOf(kTiming).place, timing, 2),
                duckRect = switchAt(layout::controlOf(kDuck).place, duck, 2),
                listenRect = switchAt(layout::controlOf(kListen).place, listen, 2),
                syncRect = switchAt(layout::controlOf(kSync).place, sync, 16);
    const auto note = [](int32_t word) { return kParameterTable[kSync].wordValue(word); };
    const long syncX = syncRect.left + 20, syncY = syncRect.top + 5;
    struct Case {
        const char* name;
        QuillfenParameter parameter;
        float value;
        long x, fromY, toY;        // a click where fromY is toY, else a drag
        const BuiltBitmap* bitmap; // a switch's pictures, one per word; null for a slider
        CRect rect;
    };
    const Case cases[] = {
        {"attack dragged", kAttack, valueAtRow(attack.top, attack.top + 58), attack.left + 7,
         attack.top + 10, attack.top + 58, nullptr, attack},
        {"hysteresis clicked", kHysteresis, valueAtRow(hysteresis.top, hysteresis.top + 87),
         hysteresis.left + 7, hysteresis.top + 87, hysteresis.top + 87, nullptr, hysteresis},
        // Rows of 15 pixels: the third word's, the second's.
        {"detector: rms", kDetector, 1.f, detectorRect.left + 20, detectorRect.top + 37,
         detectorRect.top + 37, &detector, detectorRect},
        {"detector: peak", kDetector, 0.5f, detectorRect.left + 20, detectorRect.top + 16,
         detectorRect.top + 16, &detector, detectorRect},
        {"timing: seconds", kTiming, 1.f, timingRect.left + 20, timingRect.top + 20,
         timingRect.top + 20, &timing, timingRect},
        {"duck: off", kDuck, 0.f, duckRect.left + 5, duckRect.top + 5, duckRect.top + 5, &duck,
         duckRect},
        {"duck: on again", kDuck, 1.f, duckRect.left + 5, duckRect.top + 5, duckRect.top + 5, &duck,
         duckRect},
        {"listen: key", kListen, 1.f, listenRect.left + 20, listenRect.top + 22,
         listenRect.top + 22, &listen, listenRect},
        {"sync: upper half, next note", kSync, note(1), syncX, syncY, syncY, &sync, syncRect},
        {"sync: dragged up 40 pixels", kSync, note(7), syncX, syncY, syncY - 40, &sync, syncRect},
        {"sync: lower half, previous note", kSync, note(6), syncX, syncY + 10, syncY + 10, &sync,
         syncRect},
        {"sync: dragged down to off", kSync, 0.f, syncX, syncY, syncY + 36, &sync, syncRect},
        {"sync: lower half at off stays", kSync, 0.f, syncX, syncY + 10, syncY + 10, &sync,
         syncRect},
        {"sync: dragged up past the last", kSync, 1.f, syncX, syncY, syncY - 100, &sync, syncRect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gestures.clear();
        if (c.fromY == c.toY)
            click({{c.x, c.toY}});
        else
            click({{c.x, c.fromY}, {c.x, c.toY}});
        EXPECT_EQ(fx->getParameter(c.parameter), c.value);
        EXPECT_EQ(unitValue(c.parameter), c.value);
        tick();
        const std::vector<Gesture> gesture = {
            {view, effectHost->unit, AudioUnitParameterID(c.parameter),
             kAudioUnitCarbonViewEvent_MouseDownInControl},
            {view, effectHost->unit, AudioUnitParameterID(c.parameter),
             kAudioUnitCarbonViewEvent_MouseUpInControl},
        };
        if (c.bitmap) {
            EXPECT_EQ(gestures, c.parameter == kSync ? gesture : std::vector<Gesture>{});
            const long word = kParameterTable[c.parameter].wordIndex(c.value);
            EXPECT_TRUE(showsBitmap(c.rect, *c.bitmap, word * c.rect.height()));
        } else {
            EXPECT_EQ(gestures, gesture);
            EXPECT_TRUE(showsBar(c.rect, 116 - long(116.f * c.value), 116, kListenFill));
        }
    }

    // A host's value between the words shows the word the effect reads from it.
    const struct {
        float value;
        long word;
    } hostValues[] = {{0.3f, 0}, {0.4f, 1}, {0.7f, 2}};
    for (const auto& h : hostValues) {
        hostSets(kDetector, h.value);
        tick();
        EXPECT_TRUE(showsBitmap(detectorRect, detector, h.word * detectorRect.height()))
            << "detector at " << h.value;
    }
}

TEST_F(EditorTest, CommandClickResetsASliderAndTellsOnlyOfAChange) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    tick(12); // "changed" means: differs from what the control last drew
    HeardValues heard(effectHost->unit, {kDelayFb, kWet});
    click({{230, 90, 1, cmdKey}});
    EXPECT_EQ(fx->getParameter(kDelayFb), 0.5f);
    click({{420, 90, 1, cmdKey}}); // wet is 0.5 already
    EXPECT_EQ(heard.values, (std::vector<float>{0.5f}));
    EXPECT_TRUE(gestures.empty());
}

TEST_F(EditorTest, ClosingTheEditorClearsTheEffectsLink) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    EXPECT_EQ(fx->getEditor(), editor);
    EXPECT_EQ(editor->getEffectLink(), fx);
    tick(12); // a frame drawn and still open when the view closes
    closeEditor();
    EXPECT_EQ(fx->getEditor(), nullptr);
    RunCurrentEventLoop(0.1); // the timer is gone with the editor
    hostSets(kWet, 0.2f);
    EXPECT_EQ(fx->getParameter(kWet), 0.2f);
}

TEST_F(EditorTest, AnEditorOutlivingItsEffectLeavesTheEffectAlone) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    tick(12);
    closeEffect();
    EXPECT_EQ(editor->getEffectLink(), nullptr);
    editor->doIdleStuff();
    EXPECT_EQ(editor->beginEdit(kDelayFb), 0);
    EXPECT_EQ(editor->endEdit(kDelayFb), 0);

    // A drag still moves and redraws the slider; no gesture reaches the host.
    const long top = kDelayFbRect.top;
    click({{230, top + 10}, {230, top + 58}});
    EXPECT_TRUE(gestures.empty());
    EXPECT_EQ(editor->getControl(kDelayFb)->getValue(), valueAtRow(top, top + 58));
    EXPECT_FALSE(editor->getControl(kDelayFb)->isDirty());
    tick(2);
}

TEST_F(EditorTest, CreatingTheViewAgainRebuildsTheFrameWithOneTimer) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    const Float32Point at{0, 0}, size{0, 0};
    ControlRef second = nullptr;
    ASSERT_EQ(
        AudioUnitCarbonViewCreate(view, effectHost->unit, window, nullptr, &at, &size, &second),
        noErr);
    // A control and a value in the strip per parameter, the tempo, the two meters and the
    // value label.
    EXPECT_EQ(editor->getFrame()->getNbViews(), 2 * kNumParams + 4);
    // Two timers would count the start-up ticks twice as fast.
    tick(11);
    EXPECT_TRUE(windowIsBlank());
    tick();
    EXPECT_TRUE(showsBar(kWetRect, 58, 116, kDelayFill));
    closeEditor();
    RunCurrentEventLoop(0.1);
}

TEST_F(EditorTest, AMissingBackgroundMakesTheEditorEmpty) {
    const TestBundle empty{};
    ::testing::internal::CaptureStderr();
    ASSERT_NO_FATAL_FAILURE(openEditor(empty));
    const std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("Bitmap Nr.:10001 not found.\n"), std::string::npos) << messages;
    EXPECT_NE(messages.find("Bitmap Nr.:10002 not found.\n"), std::string::npos) << messages;
    Rect bounds;
    GetControlBounds(pane, &bounds);
    EXPECT_EQ(bounds.right - bounds.left, 0);
    EXPECT_EQ(bounds.bottom - bounds.top, 0);
    tick(12);
}

TEST_F(EditorTest, AMissingButtonBitmapMakesTheButtonUnclickable) {
    const TestBundle noButtons{"bmp10001.png"};
    ::testing::internal::CaptureStderr();
    ASSERT_NO_FATAL_FAILURE(openEditor(noButtons));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Bitmap Nr.:10002 not found.\n"
                                                        "Bitmap Nr.:10003 not found.\n"
                                                        "Bitmap Nr.:10004 not found.\n"
                                                        "Bitmap Nr.:10005 not found.\n"
                                                        "Bitmap Nr.:10006 not found.\n"
                                                        "Bitmap Nr.:10007 not found.\n"
                                                        "Bitmap Nr.:10008 not found.\n"
                                                        "Bitmap Nr.:10009 not found.\n"
                                                        "Bitmap Nr.:10010 not found.\n");
    click({{95, 90}});
    EXPECT_EQ(fx->getParameter(kFilterType), 0.f);
    click({{490, 120}}); // the detector's last word
    EXPECT_EQ(fx->getParameter(kDetector), 0.f);
}

// Not a check: leaves a picture of the opened editor in the build folder.
// A host's render thread plays automation (every parameter ramped in every block, so the effect
// tells its editor of changes from that thread) while the view is opened, drawn, clicked and
// closed again and again on the event-loop thread.
TEST_F(EditorTest, TheViewOpensAndClosesWhileAnotherThreadRendersAutomation) {
    ASSERT_EQ(effectHost->prepare(2, 2), noErr);
    effectHost->input.assign(2, std::vector<float>(1 << 16, 0.25f));
    std::atomic<bool> done{false};
    std::atomic<int> renders{0};
    std::atomic<OSStatus> renderStatus{noErr};
    std::thread renderThread([&] {
        for (int block = 0; !done.load() || block < 200; ++block) {
            AudioUnitParameterEvent events[kNumParams]{};
            for (int i = 0; i < kNumParams; ++i) {
                events[i].parameter = AudioUnitParameterID(i);
                events[i].eventType = kParameterEvent_Ramped;
                const float from = float(block % 10) / 10.f;
                events[i].eventValues.ramp = {0, 32, from, 1.f - from};
            }
            OSStatus status = AudioUnitScheduleParameters(effectHost->unit, events, kNumParams);
            if (status == noErr) status = effectHost->render(32);
            if (status != noErr) renderStatus = status;
            if (effectHost->cursor > (1 << 15)) effectHost->cursor = 0;
            ++renders;
        }
    });
    for (int round = 0; round < 25; ++round) {
        ASSERT_NO_FATAL_FAILURE(openEditor());
        tick(12 + round % 3);
        click({{230, kDelayFbRect.top + 10}, {230, kDelayFbRect.top + 40}});
        tick();
        closeEditor();
        DisposeWindow(window);
        window = nullptr;
        EXPECT_EQ(fx->getEditor(), nullptr);
    }
    done = true;
    renderThread.join();
    EXPECT_EQ(renderStatus.load(), noErr);
    EXPECT_GE(renders.load(), 200);
}

// The direction button's words keep a point clear of its face's edge at every scale the
// artwork is drawn at: the point beside either edge, along the word's rows, shows no ink
// brighter than the edge itself.
TEST(DirectionButton, ItsWordsStayInsideTheButtonAtEveryScale) {
    const auto& place = quillfen::layout::controlOf(kDirection).place;
    const long w = place.right - place.left, h = place.bottom - place.top;
    const uint32_t edgeGreen = 0x79; // the face's edge, 0x707987
    const struct {
        const char* name;
        double scale;
    } bitmaps[] = {{"bmp10003.png", 1.0}, {"bmp10003@1.5x.png", 1.5}, {"bmp10003@2x.png", 2.0}};
    for (const auto& b : bitmaps) {
        const BuiltBitmap bitmap(b.name);
        ASSERT_EQ(bitmap.width(), long(std::ceil(w * b.scale))) << b.name;
        for (int word = 0; word < 2; ++word)
            for (long y = long((word * h + 19) * b.scale); y < long((word * h + 31) * b.scale); ++y)
                for (long x = 0; x < bitmap.width(); ++x) {
                    if (x + 1 > long(2 * b.scale) && x < long(std::ceil((w - 2) * b.scale)))
                        continue;
                    ASSERT_LE((bitmap.pixel(x, y) >> 8) & 0xff, edgeGreen)
                        << b.name << ", word " << word << " at " << x << ", " << y;
                }
    }
}

TEST_F(EditorTest, SnapshotOfTheOpenedEditor) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    hostSets(kDelayPan, 0.7f);
    tick(12);
    ASSERT_EQ(WriteHeadlessWindowPNG(window, QUILLFEN_EDITOR_PNG), noErr);
    // The picture is the window as it shows: every pixel, at the window's size.
    ASSERT_FALSE(windowIsBlank());
    cairo_surface_t* picture = cairo_image_surface_create_from_png(QUILLFEN_EDITOR_PNG);
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(picture), kWindowWidth);
    EXPECT_EQ(cairo_image_surface_get_height(picture), kWindowHeight);
    long differing = 0;
    for (long y = 0; y < cairo_image_surface_get_height(picture); ++y)
        for (long x = 0; x < cairo_image_surface_get_width(picture); ++x)
            differing += surfacePixel(picture, x, y) != pixel(x, y);
    cairo_surface_destroy(picture);
    EXPECT_EQ(differing, 0);
}

} // namespace

namespace {

// A unit that answers nothing, not even where its effect object is.
ComponentResult SilentUnitEntry(ComponentParameters* p, void*) {
    if (p->what == kComponentOpenSelect) {
        SetComponentInstanceStorage(componentcall::arg<ComponentInstance>(p, 0), p);
        return noErr;
    }
    return p->what == kComponentCloseSelect ? OSStatus(noErr)
                                            : OSStatus(kAudioUnitErr_InvalidProperty);
}

TEST(EditorWithoutEffect, TheViewIsRefusedAndNothingIsBuilt) {
    ComponentDescription unitDesc{kAudioUnitType_Effect, FourCC("none"), FourCC("Test"), 0, 0};
    ComponentDescription viewDesc{kAudioUnitCarbonViewComponentType, FourCC("vlQE"), FourCC("Veld"),
                                  0, 0};
    Component unitComponent = RegisterComponentEntry(&unitDesc, &SilentUnitEntry, nullptr, 1);
    Component viewComponent = RegisterComponentEntry(&viewDesc, &QuillfenEditorEntry, nullptr, 1);
    AudioUnit unit = nullptr;
    AudioUnitCarbonView view = nullptr;
    ASSERT_EQ(OpenAComponent(unitComponent, &unit), noErr);
    ASSERT_EQ(OpenAComponent(viewComponent, &view), noErr);
    WindowRef window = nullptr;
    ASSERT_EQ(CreateHeadlessWindow(450, 220, kWindowCompositingAttribute, &window), noErr);
    CarbonClockSetManual(true);

    Float32Point location{0, 0}, size{450, 220};
    ControlRef pane = nullptr;
    EXPECT_EQ(AudioUnitCarbonViewCreate(view, unit, window, nullptr, &location, &size, &pane),
              kAudioUnitErr_InvalidProperty);
    auto* editor = static_cast<QuillfenEditor*>(GetComponentInstanceStorage(view));
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(editor->getEffectLink(), nullptr);
    RunCurrentEventLoop(0.5); // no timer was installed: nothing runs, nothing crashes

    CloseComponent(view);
    CloseComponent(unit);
    DisposeWindow(window);
    UnregisterComponent(viewComponent);
    UnregisterComponent(unitComponent);
    CarbonClockSetManual(false);
}

} // namespace
