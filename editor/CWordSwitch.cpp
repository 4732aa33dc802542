#include "editor/CWordSwitch.h"

#include <algorithm>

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

void CWordSwitch::mouse(CDrawContext* pContext, CPoint& where, long buttons) {
    if (!bMouseEnabled) return;
    if (buttons == -1) buttons = pContext ? pContext->getMouseButtons() : 0;
    const int32_t count = words.wordCount();
    if (!(buttons & kLButton) || count < 1) return;
    int32_t word = (wordShown() + 1) % count;
    if (pick == kPickRow && size.height() > 0)
        word = std::clamp(int32_t((where.v - size.top) * count / size.height()), 0, count - 1);
    setValue(words.wordValue(word));
    doIdleStuff();
    if (listener) listener->valueChanged(pContext, this);
}
