#include "editor/QuillfenEditor.h"
#include "adapter/AudioEffectX.h"
#include "editor/CValueLabel.h"
#include "editor/QuillfenLayout.h"
#include "editor/QuillfenValueText.h"
#include "effect/QuillfenParameters.h"
#include "platform/carbon/Carbon.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {
namespace layout = quillfen::layout;

constexpr CColor kSliderBack = {255, 255, 255, 0};

CRect rectOf(const layout::Place& p) {
    return CRect(p.left, p.top, p.right, p.bottom);
}

CColor colourOf(const layout::Rgb& c) {
    return {c.red, c.green, c.blue, 0};
}

CWordSwitch::Pick pickOf(layout::Kind kind) {
    switch (kind) {
    case layout::Kind::kWordStep:
        return CWordSwitch::kStep;
    case layout::Kind::kSpin:
        return CWordSwitch::kSpin;
    default: // kWordRows; the other kinds are no word switches
        return CWordSwitch::kPickRow;
    }
}

// The control a row of the table describes. A button or switch is as wide as its bitmap and as
// high as one of its pictures (one per word), so that without its bitmap it takes no clicks.
CControl* makeControl(const layout::Control& row, CControlListener* listener) {
    const long tag = row.parameter;
    if (row.kind == layout::Kind::kFillSlider) {
        const CRect rect = rectOf(row.place);
        auto* slider = new CVerticalFillSlider(rect, listener, tag, rect.top, rect.bottom, nullptr,
                                               nullptr, CPoint(0, 0), kBottom);
        slider->origin = row.origin;
        slider->fillColor = colourOf(row.fill);
        slider->backColor = kSliderBack;
        return slider;
    }
    const ParameterInfo& words = kParameterTable[size_t(row.parameter)];
    auto* bitmap = new CBitmap(row.bitmap);
    CRect size(0, 0, bitmap->getWidth(), bitmap->getHeight() / std::max(words.wordCount(), 1));
    size.offset(row.place.left, row.place.top);
    CControl* control = nullptr;
    if (row.kind == layout::Kind::kOnOff)
        control = new COnOffButton(size, listener, tag, bitmap);
    else
        control = new CWordSwitch(size, listener, tag, bitmap, words, pickOf(row.kind));
    bitmap->forget(); // the control holds the bitmap now
    return control;
}
} // namespace

CRect QuillfenEditor::lampRect() {
    return rectOf(layout::kTriggerLamp);
}

CRect QuillfenEditor::levelMeterRect() {
    return rectOf(layout::kLevelMeter);
}

QuillfenEditor::QuillfenEditor(ComponentInstance instance) : AEffGUIEditor(instance) {
    background = new CBitmap(layout::kBackgroundBitmap);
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
    auto showEffectValue = [this, fx](CControl* control) {
        const SInt32 index = SInt32(control->getTag());
        if (fx) control->setValue(controlValue(index, fx->getParameter(index)));
    };

    for (const layout::Control& row : layout::kControls) {
        CControl* control = makeControl(row, this);
        frame->addView(control);
        controls[row.parameter] = control;
    }
    // The detector first: the threshold's travel follows it.
    showEffectValue(controls[kDetector]);
    for (CControl* control : controls)
        if (control != controls[kDetector]) showEffectValue(control);
    // Each control's value in the strip beneath the panels.
    for (const layout::Control& row : layout::kControls) {
        auto* label = new CValueLabel(rectOf(layout::valuePlace(layout::valueCell(row))));
        frame->addView(label);
        values[row.parameter] = label;
    }
    // Beside them, the host's tempo, unknown until the effect renders.
    heardTempo = 0.0;
    tempoLabel = new CValueLabel(rectOf(layout::kTempoPlace));
    frame->addView(tempoLabel);
    updateValues();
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
    std::fill(std::begin(controls), std::end(controls), nullptr);
    std::fill(std::begin(values), std::end(values), nullptr);
    tempoLabel = nullptr;
    readout = nullptr;
    lamp = nullptr;
    levelMeter = nullptr;
}

CControl* QuillfenEditor::getControl(SInt32 index) const {
    if (!frame || index < 0 || index >= SInt32(kNumParams)) return nullptr;
    return controls[index];
}

bool QuillfenEditor::thresholdInDecibels() const {
    const CControl* detector = getControl(kDetector);
    return detector && kParameterTable[kDetector].wordIndex(detector->getValue()) > 0;
}

float QuillfenEditor::controlValue(SInt32 index, float value) const {
    if (index != kThreshold || !thresholdInDecibels()) return value;
    if (!(value > 0.0f)) return 0.0f;
    const double dB = 20.0 * std::log10(double(value));
    return float(std::clamp(1.0 - dB / kThresholdFloorDb, 0.0, 1.0));
}

float QuillfenEditor::parameterValue(SInt32 index, float travel) const {
    if (index != kThreshold || !thresholdInDecibels()) return travel;
    if (!(travel > 0.0f)) return 0.0f;
    return float(std::pow(10.0, kThresholdFloorDb * (1.0 - double(std::min(travel, 1.0f))) / 20.0));
}

void QuillfenEditor::showThresholdTravel() {
    CControl* threshold = getControl(kThreshold);
    AudioEffectX* fx = getEffectLink();
    if (threshold && fx)
        threshold->setValue(controlValue(kThreshold, fx->getParameter(kThreshold)));
}

void QuillfenEditor::setParameter(SInt32 index, float) {
    if (!frame) return;
    // The effect's value, after its own limiting, is what the control shows.
    CControl* control = getControl(index);
    AudioEffectX* fx = getEffectLink();
    if (control && fx) control->setValue(controlValue(index, fx->getParameter(index)));
    if (index == kDetector) showThresholdTravel();
    postUpdate();
}

void QuillfenEditor::valueChanged(CDrawContext* context, CControl* control) {
    const long tag = control->getTag();
    if (static_cast<unsigned long>(tag) >= unsigned(kNumParams)) return;
    // The effect may have been closed before its editor.
    if (AudioEffectX* fx = getEffectLink())
        fx->setParameterAutomated(SInt32(tag), parameterValue(SInt32(tag), control->getValue()));
    control->update(context);
    if (tag == kDetector) showThresholdTravel();
    updateValues();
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
    const auto found = std::find(std::begin(controls), std::end(controls), view);
    return found != std::end(controls) ? *found : nullptr;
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

float QuillfenEditor::shownValue(const CControl* control) const {
    return parameterValue(SInt32(control->getTag()), control->getValue());
}

std::string QuillfenEditor::valueTextOf(const CControl* control, bool withNote) const {
    const SInt32 tag = SInt32(control->getTag());
    const auto setBy = layout::controlOf(QuillfenParameter(tag)).lengthSetBy;
    if (const CControl* note = getControl(setBy)) {
        std::string synced =
            withNote ? quillfen::editor::syncedLengthText(note->getValue(), heardTempo)
                     : quillfen::editor::syncedLengthValue(note->getValue(), heardTempo);
        if (!synced.empty()) return synced;
    }
    return quillfen::editor::valueText(tag, shownValue(control));
}

void QuillfenEditor::updateValues() {
    for (int32_t p = 0; p < kNumParams; ++p)
        if (values[p] && controls[p]) values[p]->setText(valueTextOf(controls[p], false));
    if (tempoLabel) tempoLabel->setText(quillfen::editor::tempoText(heardTempo));
}

CValueLabel* QuillfenEditor::getValueLabel(SInt32 index) const {
    if (!frame || index < 0 || index >= SInt32(kNumParams)) return nullptr;
    return values[index];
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
    const std::string text = valueTextOf(control, true);
    CRect box = CValueReadout::sizeFor(text), place;
    control->getViewSize(place);
    // The label stays inside the part of the background its control is in: the panel of the
    // first eleven, or the section beside it.
    const bool beside = place.left >= layout::kClassicWidth;
    const long partLeft = beside ? layout::kClassicWidth : 0;
    const long partRight = beside ? background->getWidth() : layout::kClassicWidth;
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
        pushed.tempo = activity.tempo;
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
        heardTempo = now.tempo > 0.0f ? double(now.tempo) : 0.0;
        const double time = GetCurrentEventTime();
        if (now.heldInBlock || now.holdsAtEnd) lampUntil = time + kLampHoldSeconds;
        lamp->setLit(time < lampUntil);
        const float level = now.peak > 0.0f ? std::min(now.peak, 1.0f) : 0.0f; // NaN: 0
        if (level >= peakHeld || time >= peakUntil) {
            peakHeld = level;
            peakUntil = time + kPeakHoldSeconds;
        }
        // On the threshold slider's scale, whichever its travel.
        levelMeter->setLevels(controlValue(kThreshold, level), controlValue(kThreshold, peakHeld));
        // The values and the label follow values the host sets; the label stays over views that
        // redraw under it.
        updateValues();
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
