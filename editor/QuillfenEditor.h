// The Quillfen editor: a background bitmap, two on/off buttons (filter type, trigger
// direction) and nine fill sliders, one control per parameter with the parameter index as its
// tag. Controls always show the effect's current value; what the user does goes to the effect
// as automation.
//
// Threads: open, close, valueChanged and destruction run on the editor's event-loop thread;
// setParameter may come from any thread on which the effect's parameters change (the render
// thread too, when it plays automation) and only stores a control value and the update flag
// (the next timer tick redraws).
#pragma once

#include "editor/AEffGUIEditor.h"
#include "editor/CVerticalFillSlider.h"
#include "platform/vstgui/vstcontrols.h"

class QuillfenEditor : public AEffGUIEditor, public CControlListener {
public:
    // Loads the background (bitmap 10001); its size is the editor's size.
    explicit QuillfenEditor(ComponentInstance instance);
    // Releases a frame that is still open, then the background.
    ~QuillfenEditor() override;

    // Builds the frame and the eleven controls, each showing the effect's value. Returns 1.
    SInt32 open(void* window) override;
    // Deletes the frame with its controls.
    void close() override;
    // Any thread: the control of parameter index takes the effect's current value (not the
    // value passed); the next timer tick draws it. Nothing while no frame is open.
    void setParameter(SInt32 index, float value) override;
    // A control moved: the effect hears of it as automation, then the control redraws.
    void valueChanged(CDrawContext* context, CControl* control) override;

    // The control showing parameter index, or null (also while no frame is open).
    CControl* getControl(SInt32 index) const;

private:
    struct ButtonPlace;
    struct SliderPlace;
    static const ButtonPlace kButtons[];
    static const SliderPlace kSliders[];

    COnOffButton* filterTypeButton = nullptr;
    COnOffButton* directionButton = nullptr;
    CVerticalFillSlider* outVolSlider = nullptr;
    CVerticalFillSlider* cutoffSlider = nullptr;
    CVerticalFillSlider* resoSlider = nullptr;
    CVerticalFillSlider* delayLenSlider = nullptr;
    CVerticalFillSlider* delayFbSlider = nullptr;
    CVerticalFillSlider* thresholdSlider = nullptr;
    CVerticalFillSlider* treshLengthSlider = nullptr;
    CVerticalFillSlider* panSlider = nullptr;
    CVerticalFillSlider* wetSlider = nullptr;
    CBitmap* background = nullptr;
};
