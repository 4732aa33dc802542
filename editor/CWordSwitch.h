// A switch between the words of a parameter (the detector's three, the timing's and the
// listen's two, the duck's off and on, the sync's note values). Its bitmap holds one picture
// per word, stacked, each the control's size: the picture of word i is the switch with word i
// chosen. It shows the word the effect reads from the value (the parameter's equal shares of
// 0 … 1), whatever value a host set.
//
// A left click chooses a word and sets the value that stands for it: with kPickRow the picture
// lists every word, one a row, and the click takes the word of its row; with kStep the
// picture shows the chosen word only (a button) and the click takes the next word, the first
// after the last. Neither drags nor makes a gesture, as with the on/off button.
//
// kSpin is for many words in order (the note values): the picture shows the chosen word, and
// a press begins a gesture that ends at the release. Dragging up takes a later word every
// kSpinPixels, down an earlier one, from the word at the press; a release with no word
// dragged to is a click, which takes the next word in the upper half and the previous one in
// the lower half. A spin stops at the first and the last word.
//
// On every switch each wheel notch takes the next word (up) or the previous (down), stopping
// at the first and the last, Shift or not; a turn of the wheel is a gesture of its own.
//
// Threads: drawing and the mouse on the editor's event-loop thread; setValue from any thread.
#pragma once

#include "effect/QuillfenParameters.h"
#include "platform/vstgui/vstcontrols.h"

class CWordSwitch : public CControl {
public:
    enum Pick { kPickRow, kStep, kSpin };
    // Pixels of drag per word (kSpin).
    static constexpr long kSpinPixels = 6;

    // The switch keeps its own reference to the bitmap; words is the parameter's row of the
    // record, which outlives every control.
    CWordSwitch(const CRect& size, CControlListener* listener, long tag, CBitmap* bitmap,
                const ParameterInfo& words, Pick pick);
    ~CWordSwitch() override;

    // The picture of the word shown.
    void draw(CDrawContext* pContext) override;
    // A left click (Control-clicks are right clicks and ignored): the word as the pick says,
    // the frame's idle processing, then the listener. kSpin: the whole press, drag and
    // release, read from the mouse until the button is let go.
    void mouse(CDrawContext* pContext, CPoint& where, long buttons = -1) override;
    // kSpin: the same gesture delivered as events. The others answer kMouseEventNotImplemented
    // to a press, so that the frame hands it to mouse().
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    // One word per notch, as one gesture.
    using CControl::onWheel;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;

    // The word the value stands for, 0 … count − 1.
    int32_t wordShown() const { return words.wordIndex(getValue()); }
    // Whether a kSpin gesture is under way (between its beginEdit and endEdit).
    bool isTracking() const { return tracking; }

private:
    // Chooses word (limited to the words) and tells the listener when that changed the value.
    void choose(CDrawContext* pContext, int32_t word);
    // The steps of a kSpin gesture, shared by mouse() and the events.
    bool startSpin(const CPoint& where, long buttons);
    void spinTo(CDrawContext* pContext, const CPoint& where);
    void endSpin(CDrawContext* pContext);

    const ParameterInfo& words;
    const Pick pick;
    bool tracking = false;
    bool dragged = false;   // the gesture has moved to another word
    long pressV = 0;        // where the press was (frame pixels)
    int32_t pressWord = 0;  // the word shown at the press
    bool upperHalf = false; // the press was in the upper half
};
