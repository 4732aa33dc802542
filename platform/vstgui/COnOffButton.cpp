// The on/off button.
#include "platform/vstgui/vstcontrols.h"

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, long tag,
                           CBitmap* background)
    : CControl(size, listener, tag, background) {}

COnOffButton::~COnOffButton() = default;

void COnOffButton::draw(CDrawContext* pContext) {
    const float drawn = getValue();
    if (pBackground && pContext) {
        // The source offset selects the half. For a 40-pixel-high bitmap, value 0 draws from row 0
        // and any other value draws from row 20.
        const CPoint half(0, drawn != 0.f ? pBackground->getHeight() / 2 : 0);
        if (bTransparencyEnabled)
            pBackground->drawTransparent(pContext, size, half);
        else
            pBackground->draw(pContext, size, half);
    }
    // CView's version clears just the flag. oldValue then takes the value drawn, so the control
    // stays clean until its value changes again.
    CView::setDirty(false);
    oldValue = drawn;
}

void COnOffButton::mouse(CDrawContext* pContext, CPoint&, long buttons) {
    if (!bMouseEnabled) return;
    // Without a context the buttons count as none, and the click is ignored.
    if (buttons == -1) buttons = pContext ? pContext->getMouseButtons() : 0;
    if (!(buttons & kLButton)) return;
    // The value is truncated first: 0.7 becomes 0 and the button is set to 1, while 1.5 becomes 1
    // and the button is set to 0.
    setValue(long(getValue()) != 0 ? 0.f : 1.f);
    doIdleStuff();
    if (listener) listener->valueChanged(pContext, this);
}
