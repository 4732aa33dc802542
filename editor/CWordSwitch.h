// A switch between the words of a parameter (the detector's three, the timing's two, the
// duck's off and on). Its bitmap holds one picture per word, stacked, each the control's size:
// the picture of word i is the switch with word i chosen. It shows the word the effect reads
// from the value (the parameter's equal shares of 0 … 1), whatever value a host set.
//
// A left click chooses a word and sets the value that stands for it: with kPickRow the picture
// lists every word, one a row, and the click takes the word of its row; with kStep the
// picture shows the chosen word only (a button) and the click takes the next word, the first
// after the last. No drag and no gesture, as with the on/off button.
//
// Threads: drawing and the mouse on the editor's event-loop thread; setValue from any thread.
#pragma once

#include "effect/QuillfenParameters.h"
#include "platform/vstgui/vstcontrols.h"

class CWordSwitch : public CControl {
public:
    enum Pick { kPickRow, kStep };

    // The switch keeps its own reference to the bitmap; words is the parameter's row of the
    // record, which outlives every control.
    CWordSwitch(const CRect& size, CControlListener* listener, long tag, CBitmap* bitmap,
                const ParameterInfo& words, Pick pick);
    ~CWordSwitch() override;

    // The picture of the word shown.
    void draw(CDrawContext* pContext) override;
    // A left click (Control-clicks are right clicks and ignored): the word as the pick says,
    // the frame's idle processing, then the listener.
    void mouse(CDrawContext* pContext, CPoint& where, long buttons = -1) override;

    // The word the value stands for, 0 … count − 1.
    int32_t wordShown() const { return words.wordIndex(getValue()); }

private:
    const ParameterInfo& words;
    const Pick pick;
};
