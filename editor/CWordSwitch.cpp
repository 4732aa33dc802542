/*
 * Switches between a parameter's words: drawing takes the word from the value through
 * words.wordIndex, and choosing sets the value that words.wordValue gives for a word. A kSpin
 * press runs through startSpin, spinTo and endSpin, either in mouse()'s own loop or across the
 * mouse events, with tracking holding the gesture between beginEdit and endEdit.
 */
#include "editor/CWordSwitch.h"

#include <algorithm>
#include <cmath>

CWordSwitch::CWordSwitch(const CRect& size, CControlListener* listener, long tag, CBitmap* bitmap,
                         const ParameterInfo& words, Pick pick)
    : CControl(size, listener, tag, bitmap), words(words), pick(pick) {}

CWordSwitch::~CWordSwitch() = default;

void CWordSwitch::draw(CDrawContext* pContext) {
    const float drawn = getValue();
    if (pBackground && pContext)
        pBackground->draw(pContext, size, CPoint(0, words.wordIndex(drawn) * size.height()));
    CView::setDirty(false);
    oldValue = drawn;
}

void CWordSwitch::choose(CDrawContext* pContext, int32_t word) {
    const int32_t count = words.wordCount();
    // A parameter without words leaves the value as it is.
    if (count < 1) return;
    // Against the value held, not the one drawn: a host may have set another since the drawing.
    const float before = getValue();
    setValue(words.wordValue(std::clamp(word, 0, count - 1)));
    if (getValue() != before && listener) listener->valueChanged(pContext, this);
}

void CWordSwitch::mouse(CDrawContext* pContext, CPoint& where, long buttons) {
    if (!bMouseEnabled) return;
    if (buttons == -1) buttons = pContext ? pContext->getMouseButtons() : 0;
    const int32_t count = words.wordCount();
    if (!(buttons & kLButton) || count < 1) return;
    if (pick == kSpin) {
        if (!pContext || !startSpin(where, buttons)) return;
        while (pContext->getMouseButtons() & kLButton) {
            getMouseLocation(pContext, where);
            spinTo(pContext, where);
            doIdleStuff();
        }
        endSpin(pContext);
        return;
    }
    int32_t word = (wordShown() + 1) % count;
    if (pick == kPickRow && size.height() > 0)
        word = std::clamp(int32_t((where.v - size.top) * count / size.height()), 0, count - 1);
    setValue(words.wordValue(word));
    doIdleStuff();
    if (listener) listener->valueChanged(pContext, this);
}

bool CWordSwitch::startSpin(const CPoint& where, long buttons) {
    if (tracking || !(buttons & kLButton) || words.wordCount() < 1) return false;
    tracking = true;
    dragged = false;
    pressV = where.v;
    pressWord = wordShown();
    // In integers, a press exactly at the middle counts as the lower half: 10 of 20 pixels gives
    // 20 < 20, false.
    upperHalf = 2 * (where.v - size.top) < size.height();
    beginEdit();
    return true;
}

void CWordSwitch::spinTo(CDrawContext* pContext, const CPoint& where) {
    if (!tracking) return;
    // Whole steps of kSpinPixels, up adding words, towards the press.
    const long steps = (pressV - where.v) / kSpinPixels;
    // Until the drag first reaches a whole step no word is chosen, so the release can still count
    // as a click; once dragged, moving back to the press chooses pressWord again.
    if (steps == 0 && !dragged) return;
    dragged = true;
    choose(pContext, pressWord + int32_t(steps));
}

void CWordSwitch::endSpin(CDrawContext* pContext) {
    if (!tracking) return;
    if (!dragged) choose(pContext, wordShown() + (upperHalf ? 1 : -1));
    tracking = false;
    endEdit();
}

// The analyser does not follow forget(), which deletes a context at its last reference.
// NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
CMouseEventResult CWordSwitch::onMouseDown(CPoint& where, const long& buttons) {
    if (pick != kSpin) return kMouseEventNotImplemented;
    if (!bMouseEnabled || !pParent) return kMouseEventNotHandled;
    if (tracking) { // a press whose release never came
        tracking = false;
        endEdit();
    }
    return startSpin(where, buttons) ? kMouseEventHandled
                                     : kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult CWordSwitch::onMouseMoved(CPoint& where, const long& buttons) {
    if (!tracking || !pParent) return kMouseEventNotHandled;
    CDrawContext* context = pParent->createDrawContext();
    // A move with the left button up ends the gesture where the pointer is.
    if (buttons & kLButton)
        spinTo(context, where);
    else
        endSpin(context);
    context->forget();
    return kMouseEventHandled;
}

CMouseEventResult CWordSwitch::onMouseUp(CPoint& where, const long&) {
    if (!tracking || !pParent) return kMouseEventNotHandled;
    CDrawContext* context = pParent->createDrawContext();
    // Takes the release position first, so a last move that came only with the release still
    // counts.
    spinTo(context, where);
    endSpin(context);
    context->forget();
    return kMouseEventHandled;
}

bool CWordSwitch::onWheel(const CPoint&, const float& distance, const long&) {
    if (!bMouseEnabled) return false;
    // Rounds to whole notches: 0.4 changes nothing but is still handled, and 1.6 moves two words.
    const int32_t notches = int32_t(std::lround(distance));
    if (notches == 0) return true;
    // The listener may redraw the control: give it a context on the frame's window.
    CDrawContext* context = pParent ? pParent->createDrawContext() : nullptr;
    beginEdit();
    choose(context, wordShown() + notches);
    endEdit();
    if (context) context->forget();
    return true;
}
// NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)
