// The Quillfen editor: a background bitmap with one control per parameter, the parameter index as
// its tag, each built from its row of the layout's control table (QuillfenLayout.h): fill
// sliders, on/off buttons, word switches and a spin box of note values. While sync chooses a note,
// the delay-length slider's label says the note and the length that sounds at the host's tempo,
// which the effect publishes with its trigger's activity (without one, at 120 BPM, said so).
// Controls always show the effect's current value; what the user does goes to the effect as
// automation. Beside them, a lamp lit while the trigger holds (kept lit
// for at least 100 ms, so that short openings are seen) and the input level against the threshold
// slider with a peak-hold mark, read at each tick of the editor's timer: from the effect, or from a
// source the host hands over (the LV2 UI reads the plug-in's meter ports). Beneath the panels, a
// strip with every control's value in units, always shown. Over them all, a label with the value
// in units of the control held, or of the one the pointer rests on.
//
// Threads: open, close, valueChanged and destruction run on the editor's event-loop thread;
// setParameter may come from any thread on which the effect's parameters change (the render
// thread too, when it plays automation) and only stores a control value and the update flag
// (the next timer tick redraws).
#pragma once

#include "editor/AEffGUIEditor.h"
#include "editor/CTriggerMeters.h"
#include "editor/CValueLabel.h"
#include "editor/CValueReadout.h"
#include "editor/CVerticalFillSlider.h"
#include "editor/CWordSwitch.h"
#include "effect/QuillfenParameters.h"
#include "effect/QuillfenTrigger.h"
#include "platform/vstgui/vstcontrols.h"

#include <functional>

class QuillfenEditor : public AEffGUIEditor, public CControlListener {
public:
    // Loads the background (bitmap 10001); its size is the editor's size.
    explicit QuillfenEditor(ComponentInstance instance);
    // Releases a frame that is still open, then the background.
    ~QuillfenEditor() override;

    // Builds the frame and the controls, each showing the effect's value. Returns 1.
    SInt32 open(void* window) override;
    // Deletes the frame with its controls.
    void close() override;
    // Any thread: the control of parameter index takes the effect's current value (not the
    // value passed); the next timer tick draws it. Nothing while no frame is open.
    void setParameter(SInt32 index, float value) override;
    // A control moved: the effect hears of it as automation, then the control redraws.
    void valueChanged(CDrawContext* context, CControl* control) override;
    // The timer's work: the meters take the latest reading, then what changed is redrawn.
    void idle() override;

    // Where the meters read what the trigger did, once per timer tick. Without a source (an
    // empty function) they read the effect. Editor's thread.
    using MeterSource = std::function<quillfen::TriggerActivity()>;
    void setMeterSource(MeterSource source);
    // A reading pushed by a host that has them from elsewhere; from then on the effect is not
    // read. Readings pushed between two ticks are combined: held in any, the highest level,
    // the latest echo; the last one stays shown until the next. Editor's thread.
    void setTriggerActivity(const quillfen::TriggerActivity& activity);

    // How long the lamp stays lit after the trigger last held, and the peak mark stays up.
    static constexpr double kLampHoldSeconds = 0.1;
    static constexpr double kPeakHoldSeconds = 1.0;
    // Where the meters sit (frame pixels): the lamp above the direction button, the level
    // meter left of the threshold slider, with the slider's height.
    static CRect lampRect();
    static CRect levelMeterRect();
    CTriggerLamp* getLamp() const { return frame ? lamp : nullptr; }
    CLevelMeter* getLevelMeter() const { return frame ? levelMeter : nullptr; }

    // The control showing parameter index, or null (also while no frame is open).
    CControl* getControl(SInt32 index) const;
    // The label with the value of the control held, else of the control the pointer rests on
    // (null while no frame is open). It sits above the control, inside the panel.
    CValueReadout* getReadout() const { return frame ? readout : nullptr; }
    // The value of parameter index written in the strip beneath the panels (null while no frame
    // is open).
    CValueLabel* getValueLabel(SInt32 index) const;
    // The host's tempo in the strip, as the latest reading gave it (null while no frame is open).
    CValueLabel* getTempoLabel() const { return frame ? tempoLabel : nullptr; }

    // With a level detector (peak, rms) the threshold slider's travel is in dB: from
    // kThresholdFloorDb at its bottom to 0 dBFS at its top, its very bottom silence; the
    // parameter (what hosts and states store) stays the level. With sample, travel and level
    // are the same. Any thread.
    static constexpr double kThresholdFloorDb = -60.0;
    // The control's value for the parameter's value, and back.
    float controlValue(SInt32 index, float value) const;
    float parameterValue(SInt32 index, float travel) const;

protected:
    void pointerAt(const CPoint* where) override;

private:
    // The control of each parameter, built from the layout's table; null while no frame is open.
    CControl* controls[kNumParams] = {};
    CBitmap* background = nullptr;

    quillfen::TriggerActivity readMeters();
    // The parameter control a view is, or null.
    CControl* asParameterControl(CView* view) const;
    // A control's value in units; for the delay length while sync chooses a note, the length
    // that sounds, withNote with the note and the tempo (the label's text) or alone (the
    // strip's).
    std::string valueTextOf(const CControl* control, bool withNote) const;
    // The parameter's value a control shows.
    float shownValue(const CControl* control) const;
    // The strip's values follow the controls; what changed is marked dirty.
    void updateValues();
    bool thresholdInDecibels() const;
    // The threshold slider takes its travel for the effect's threshold.
    void showThresholdTravel();
    CValueLabel* values[kNumParams] = {};
    CValueLabel* tempoLabel = nullptr;
    double heardTempo = 0.0; // the host's tempo at the latest reading (BPM); 0: none
    // The label follows the control touched now and its value; the views it uncovers redraw.
    void updateReadout();
    // Repaints what the label covered: the background, and the views there marked dirty.
    void uncoverReadout();
    CValueReadout* readout = nullptr;
    CPoint pointer;
    bool pointerInside = false;
    CTriggerLamp* lamp = nullptr;
    CLevelMeter* levelMeter = nullptr;
    MeterSource meterSource;
    quillfen::TriggerActivity pushed;
    bool pushing = false;     // readings come from setTriggerActivity
    bool pushedFresh = false; // pushed since the last tick
    double lampUntil = -1.0;  // Carbon clock seconds
    float peakHeld = 0.0f;
    double peakUntil = -1.0;
};
