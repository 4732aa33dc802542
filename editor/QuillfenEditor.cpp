#include "editor/QuillfenEditor.h"
#include "adapter/AudioEffectX.h"
#include "editor/QuillfenLayout.h"
#include "editor/QuillfenValueText.h"
#include "effect/QuillfenParameters.h"
#include "platform/carbon/Carbon.h"

#include <algorithm>

namespace {
constexpr long kBackgroundBitmap = 10001;
constexpr long kFilterTypeBitmap = 10002;
constexpr long kDirectionBitmap = 10003;
constexpr long kDetectorBitmap = 10004;
constexpr long kTimingBitmap = 10005;
constexpr long kDuckBitmap = 10006;
constexpr long kListenBitmap = 10007;
constexpr long kSyncBitmap = 10008;

constexpr CColor kFilterFill = {255, 150, 255, 0};
constexpr CColor kDelayFill = {145, 99, 5, 0};
constexpr CColor kListenFill = {95, 168, 211, 0}; // the level meter's blue
constexpr CColor kSliderBack = {255, 255, 255, 0};

CRect rectOf(const quillfen::layout::Place& p) {
    return CRect(p.left, p.top, p.right, p.bottom);
}
} // namespace

// A button is as wide as its bitmap and half as high (the bitmap holds both states).
struct QuillfenEditor::ButtonPlace {
    COnOffButton* QuillfenEditor::*slot;
    long tag;
    long bitmap;
    long left;
    long top;
};

// A word switch is as wide as its bitmap and as high as one of its pictures (one per word).
struct QuillfenEditor::SwitchPlace {
    CWordSwitch* QuillfenEditor::*slot;
    long tag;
    long bitmap;
    quillfen::layout::Place place; // left and top
    CWordSwitch::Pick pick;
};

struct QuillfenEditor::SliderPlace {
    CVerticalFillSlider* QuillfenEditor::*slot;
    long tag;
    CRect rect; // frame pixels, right and bottom exclusive
    CColor fill;
    float origin;
};

// In creation order, which is the drawing order; a click goes to the last added control under
// the point.
const QuillfenEditor::ButtonPlace QuillfenEditor::kButtons[] = {
    {&QuillfenEditor::filterTypeButton, kFilterType, kFilterTypeBitmap,
     quillfen::layout::kFilterTypeButton.left, quillfen::layout::kFilterTypeButton.top},
    {&QuillfenEditor::directionButton, kDirection, kDirectionBitmap,
     quillfen::layout::kDirectionButton.left, quillfen::layout::kDirectionButton.top},
};

const QuillfenEditor::SliderPlace QuillfenEditor::kSliders[] = {
    {&QuillfenEditor::outVolSlider, kOutVol, rectOf(quillfen::layout::kOutVol), kFilterFill, 0.f},
    {&QuillfenEditor::cutoffSlider, kFilterCutoff, rectOf(quillfen::layout::kFilterCutoff),
     kFilterFill, 0.f},
    {&QuillfenEditor::resoSlider, kFilterReso, rectOf(quillfen::layout::kFilterReso), kFilterFill,
     0.f},
    {&QuillfenEditor::delayLenSlider, kDelayLen, rectOf(quillfen::layout::kDelayLen), kDelayFill,
     0.f},
    {&QuillfenEditor::delayFbSlider, kDelayFb, rectOf(quillfen::layout::kDelayFb), kDelayFill, 0.f},
    {&QuillfenEditor::thresholdSlider, kThreshold, rectOf(quillfen::layout::kThreshold), kDelayFill,
     0.f},
    {&QuillfenEditor::treshLengthSlider, kTreshLength, rectOf(quillfen::layout::kTreshLength),
     kDelayFill, 0.f},
    // Pan grows up or down from the centre.
    {&QuillfenEditor::panSlider, kDelayPan, rectOf(quillfen::layout::kDelayPan), kDelayFill, 0.5f},
    {&QuillfenEditor::wetSlider, kWet, rectOf(quillfen::layout::kWet), kDelayFill, 0.f},
    {&QuillfenEditor::attackSlider, kAttack, rectOf(quillfen::layout::kAttack), kListenFill, 0.f},
    {&QuillfenEditor::releaseSlider, kRelease, rectOf(quillfen::layout::kRelease), kListenFill,
     0.f},
    {&QuillfenEditor::hysteresisSlider, kHysteresis, rectOf(quillfen::layout::kHysteresis),
     kListenFill, 0.f},
    {&QuillfenEditor::fadeSlider, kFade, rectOf(quillfen::layout::kFade), kListenFill, 0.f},
};

const QuillfenEditor::SwitchPlace QuillfenEditor::kSwitches[] = {
    {&QuillfenEditor::detectorSwitch, kDetector, kDetectorBitmap, quillfen::layout::kDetectorSwitch,
     CWordSwitch::kPickRow},
    {&QuillfenEditor::timingSwitch, kTiming, kTimingBitmap, quillfen::layout::kTimingSwitch,
     CWordSwitch::kPickRow},
    {&QuillfenEditor::duckButton, kDuck, kDuckBitmap, quillfen::layout::kDuckButton,
     CWordSwitch::kStep},
    {&QuillfenEditor::listenSwitch, kListen, kListenBitmap, quillfen::layout::kListenSwitch,
     CWordSwitch::kPickRow},
    {&QuillfenEditor::syncSpin, kSync, kSyncBitmap, quillfen::layout::kSyncSpin,
     CWordSwitch::kSpin},
};

CRect QuillfenEditor::lampRect() {
    return rectOf(quillfen::layout::kTriggerLamp);
}

CRect QuillfenEditor::levelMeterRect() {
    return rectOf(quillfen::layout::kLevelMeter);
}

QuillfenEditor::QuillfenEditor(ComponentInstance instance) : AEffGUIEditor(instance) {
    background = new CBitmap(kBackgroundBitmap);
    rect.top = 0;
    rect.left = 0;
    rect.bottom = SInt16(background->getHeight());
    rect.right = SInt16(background->getWidth());
}

QuillfenEditor::~QuillfenEditor() {
    // The host may close the view without the frame ever being closed (close runs only when the
    // view is created again); the frame and its controls go with the editor, once no other
    // thread can reach them through the effect.
    detachFromEffect();
    QuillfenEditor::close();
    if (background) {
        background->forget();
        background = nullptr;
    }
}

SInt32 QuillfenEditor::open(void* window) {
    AEffGUIEditor::open(window);
    frame = new CFrame(CRect(0, 0, background->getWidth(), background->getHeight()), window, this);
    frame->setBackground(background);

    // Without an effect (the host could not hand it over) the controls keep their initial value.
    AudioEffectX* fx = getEffectLink();
    auto showEffectValue = [fx](CControl* control) {
        if (fx) control->setValue(fx->getParameter(SInt32(control->getTag())));
    };

    for (const ButtonPlace& place : kButtons) {
        auto* bitmap = new CBitmap(place.bitmap);
        CRect size(0, 0, bitmap->getWidth(), bitmap->getHeight() / 2);
        size.offset(place.left, place.top);
        auto* button = new COnOffButton(size, this, place.tag, bitmap);
        showEffectValue(button);
        frame->addView(button);
        bitmap->forget(); // the button holds the bitmap now
        this->*place.slot = button;
    }
    for (const SwitchPlace& place : kSwitches) {
        const ParameterInfo& words = kParameterTable[size_t(place.tag)];
        auto* bitmap = new CBitmap(place.bitmap);
        CRect size(0, 0, bitmap->getWidth(), bitmap->getHeight() / std::max(words.wordCount(), 1));
        size.offset(place.place.left, place.place.top);
        auto* control = new CWordSwitch(size, this, place.tag, bitmap, words, place.pick);
        showEffectValue(control);
        frame->addView(control);
        bitmap->forget(); // the switch holds the bitmap now
        this->*place.slot = control;
    }
    for (const SliderPlace& place : kSliders) {
        auto* slider =
            new CVerticalFillSlider(place.rect, this, place.tag, place.rect.top, place.rect.bottom,
                                    nullptr, nullptr, CPoint(0, 0), kBottom);
        slider->origin = place.origin;
        showEffectValue(slider);
        slider->fillColor = place.fill;
        slider->backColor = kSliderBack;
        frame->addView(slider);
        this->*place.slot = slider;
    }
    // The meters start dark and empty; the timer's first reading after the full drawing sets
    // them, from what the trigger does from now on (not what it did before the editor opened).
    if (auto* source = dynamic_cast<quillfen::TriggerActivitySource*>(fx))
        source->takeTriggerActivity();
    lamp = new CTriggerLamp(lampRect());
    frame->addView(lamp);
    levelMeter = new CLevelMeter(levelMeterRect());
    frame->addView(levelMeter);
    // Last, so that it draws over everything.
    readout = new CValueReadout();
    frame->addView(readout);
    pointerInside = false;
    lampUntil = peakUntil = -1.0;
    peakHeld = 0.0f;
    return 1;
}

void QuillfenEditor::close() {
    if (frame) frame->forget(); // deletes the controls, releases the buttons' bitmaps
    frame = nullptr;
    readout = nullptr;
    lamp = nullptr;
    levelMeter = nullptr;
}

CControl* QuillfenEditor::getControl(SInt32 index) const {
    if (!frame) return nullptr;
    for (const ButtonPlace& place : kButtons)
        if (place.tag == index) return this->*place.slot;
    for (const SwitchPlace& place : kSwitches)
        if (place.tag == index) return this->*place.slot;
    for (const SliderPlace& place : kSliders)
        if (place.tag == index) return this->*place.slot;
    return nullptr;
}

void QuillfenEditor::setParameter(SInt32 index, float) {
    if (!frame) return;
    // The effect's value, after its own limiting, is what the control shows.
    CControl* control = getControl(index);
    AudioEffectX* fx = getEffectLink();
    if (control && fx) control->setValue(fx->getParameter(index));
    postUpdate();
}

void QuillfenEditor::valueChanged(CDrawContext* context, CControl* control) {
    const long tag = control->getTag();
    if (static_cast<unsigned long>(tag) >= unsigned(kNumParams)) return;
    // The effect may have been closed before its editor.
    if (AudioEffectX* fx = getEffectLink())
        fx->setParameterAutomated(SInt32(tag), control->getValue());
    control->update(context);
    // The label shows the new value, over the control just drawn.
    if (readout && readout->isShown()) {
        CRect drawn, covered;
        if (control->getViewSize(drawn).rectOverlap(readout->getViewSize(covered)))
            readout->setDirty(true);
        updateReadout();
        if (frame) frame->idle();
    }
}

CControl* QuillfenEditor::asParameterControl(CView* view) const {
    if (!view) return nullptr;
    for (SInt32 i = 0; i < SInt32(kNumParams); ++i)
        if (CControl* control = getControl(i); control && control == view) return control;
    return nullptr;
}

void QuillfenEditor::pointerAt(const CPoint* where) {
    pointerInside = where != nullptr;
    if (where) pointer = *where;
    if (!frame) return;
    updateReadout();
    frame->idle();
}

void QuillfenEditor::uncoverReadout() {
    CRect covered;
    readout->getViewSize(covered);
    if (covered.isEmpty()) return;
    CDrawContext* context = frame->createDrawContext();
    if (background) background->draw(context, covered, CPoint(covered.left, covered.top));
    context->forget();
    for (long i = 0; i < frame->getNbViews(); ++i) {
        CView* view = frame->getView(i);
        CRect r;
        if (view != readout && view->getViewSize(r).rectOverlap(covered)) view->setDirty(true);
    }
}

std::string QuillfenEditor::readoutText(const CControl* control) const {
    const SInt32 tag = SInt32(control->getTag());
    if (tag == kDelayLen && syncSpin) {
        std::string synced = quillfen::editor::syncedLengthText(syncSpin->getValue());
        if (!synced.empty()) return synced;
    }
    return quillfen::editor::valueText(tag, control->getValue());
}

void QuillfenEditor::updateReadout() {
    if (!frame || !readout) return;
    CControl* control = asParameterControl(frame->getMouseDownView());
    if (!control && pointerInside) control = asParameterControl(frame->getViewAt(pointer));
    if (!control) {
        if (readout->isShown()) uncoverReadout();
        readout->hide();
        return;
    }
    const std::string text = readoutText(control);
    CRect box = CValueReadout::sizeFor(text), place;
    control->getViewSize(place);
    // The label stays inside the part of the background its control is in: the panel of the
    // first eleven, or the section beside it.
    const bool beside = place.left >= quillfen::layout::kClassicWidth;
    const long partLeft = beside ? quillfen::layout::kClassicWidth : 0;
    const long partRight = beside ? background->getWidth() : quillfen::layout::kClassicWidth;
    long left = (place.left + place.right) / 2 - box.width() / 2;
    left = std::max(partLeft + 2, std::min(left, partRight - 2 - box.width()));
    long top = place.top - box.height() - 2;
    if (top < 2) top = place.bottom + 2;
    box.moveTo(left, top);
    CRect now;
    if (readout->isShown() && readout->getViewSize(now) != box) uncoverReadout();
    readout->show(box, text);
}

void QuillfenEditor::setMeterSource(MeterSource source) {
    meterSource = std::move(source);
}

void QuillfenEditor::setTriggerActivity(const quillfen::TriggerActivity& activity) {
    if (pushing && pushedFresh) {
        pushed.heldInBlock |= activity.heldInBlock;
        pushed.holdsAtEnd = activity.holdsAtEnd;
        pushed.peak = std::max(pushed.peak, activity.peak);
        pushed.wetGain = activity.wetGain;
    } else {
        pushed = activity;
    }
    pushing = true;
    pushedFresh = true;
}

quillfen::TriggerActivity QuillfenEditor::readMeters() {
    if (meterSource) return meterSource();
    if (pushing) {
        pushedFresh = false;
        return pushed;
    }
    // It takes what the trigger did since the last tick, so that an opening in a block between
    // two ticks is seen however short the host's blocks are.
    if (auto* source = dynamic_cast<quillfen::TriggerActivitySource*>(getEffectLink()))
        return source->takeTriggerActivity();
    return {};
}

void QuillfenEditor::idle() {
    if (frame) {
        const quillfen::TriggerActivity now = readMeters();
        const double time = GetCurrentEventTime();
        if (now.heldInBlock || now.holdsAtEnd) lampUntil = time + kLampHoldSeconds;
        lamp->setLit(time < lampUntil);
        const float level = now.peak > 0.0f ? std::min(now.peak, 1.0f) : 0.0f; // NaN: 0
        if (level >= peakHeld || time >= peakUntil) {
            peakHeld = level;
            peakUntil = time + kPeakHoldSeconds;
        }
        levelMeter->setLevels(level, peakHeld);
        // The label follows values the host sets, and stays over views that redraw under it.
        updateReadout();
        if (readout->isShown()) {
            CRect covered, r;
            readout->getViewSize(covered);
            for (long i = 0; i < frame->getNbViews(); ++i) {
                CView* view = frame->getView(i);
                if (view != readout && view->isDirty() && view->getViewSize(r).rectOverlap(covered))
                    readout->setDirty(true);
            }
        }
    }
    AEffGUIEditor::idle();
}
