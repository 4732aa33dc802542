#include "editor/CVerticalFillSlider.h"

#include <algorithm>

CVerticalFillSlider::CVerticalFillSlider(const CRect& size, CControlListener* listener, long tag,
                                         long iMinPos, long iMaxPos, CBitmap* handle,
                                         CBitmap* background, const CPoint& offset,
                                         const long style)
    : CVerticalSlider(size, listener, tag, iMinPos, iMaxPos, handle, background, offset, style) {}

CVerticalFillSlider::~CVerticalFillSlider() = default;

void CVerticalFillSlider::setStringConvert(void (*convert)(float, char*)) {
    stringConvert = convert;
}

void CVerticalFillSlider::draw(CDrawContext* pContext) {
    if (!pContext) return;
    // The value may change on another thread meanwhile; draw one reading and record it, so
    // that a newer value leaves the control dirty for the next idle.
    const float drawn = getValue();
    const long w = widthControl, h = heightControl;
    auto* offscreen = new COffscreenContext(pParent, w, h, kBlackCColor);

    const CRect field(0, 0, w, h);
    offscreen->setFrameColor(backColor);
    offscreen->setFillColor(backColor);
    offscreen->drawRect(field);
    offscreen->fillRect(field);

    // Rows are counted from the bottom in whole pixels of the single-precision product, so a
    // bar from 0 to 0.5 in 116 rows covers rows 58 ... 115.
    const float lo = std::min(drawn, origin), hi = std::max(drawn, origin);
    const float height = float(h);
    const CRect bar(0, h - long(height * hi), w, h - long(height * lo));
    offscreen->setFrameColor(fillColor);
    offscreen->setFillColor(fillColor);
    offscreen->drawRect(bar);
    offscreen->fillRect(bar);

    if (stringConvert) {
        char text[256];
        text[0] = 0;
        stringConvert(drawn, text);
        offscreen->setFont(kNormalFontVerySmall, 0, kNormalFace);
        offscreen->setFontColor(kWhiteCColor);
        offscreen->drawString(text, CRect(0, textTop, w, textTop + textHeight), false, kCenterText);
    }

    offscreen->copyFrom(pContext, size, CPoint(0, 0));
    offscreen->forget();
    CView::setDirty(false);
    oldValue = drawn;
}
