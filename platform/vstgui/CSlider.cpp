// Sliders: drawing with handle and background bitmaps, mouse tracking, wheel and arrow keys.
#include "platform/vstgui/vstcontrols.h"

#include <algorithm>

CSlider::CSlider(const CRect& size, CControlListener* listener, long tag, long iMinPos,
                 long iMaxPos, CBitmap* handle, CBitmap* background, const CPoint& offset,
                 const long style)
    : CControl(size, listener, tag, background), offset(offset), pHandle(handle), style(style) {
    // The slider takes its own reference to the handle bitmap; the destructor drops it.
    if (pHandle) {
        pHandle->remember();
        widthOfSlider = pHandle->getWidth();
        heightOfSlider = pHandle->getHeight();
    } else {
        widthOfSlider = 1;
        heightOfSlider = 1;
    }
    // Cached so that draw() can size its offscreen surface.
    widthControl = size.width();
    heightControl = size.height();
    // minPos is iMinPos made relative to the control. Example: a horizontal slider at left 100
    // with iMinPos 110 gives minPos 10.
    minPos = iMinPos - ((style & kHorizontal) ? size.left : size.top);
    rangeHandle = iMaxPos - iMinPos;
    // Derives minTmp and maxTmp from minPos, rangeHandle and the handle size, which all have to be
    // set by now.
    CSlider::setOffsetHandle(CPoint(0, 0));
    // Wanting focus makes the frame give the slider keyboard focus on a click, for the arrow keys
    // and for wheel turns outside any view.
    setWantsFocus(true);
}

CSlider::~CSlider() {
    if (pHandle) pHandle->forget();
}

void CSlider::setOffsetHandle(const CPoint& val) {
    offsetHandle = val;
    if (style & kHorizontal) {
        // Example: minPos 10, offsetHandle.h 0, range 80, handle 20 wide give minTmp 10 and maxTmp
        // 110, the travel plus the handle's own width.
        minTmp = offsetHandle.h + minPos;
        maxTmp = minTmp + rangeHandle + widthOfSlider;
    } else {
        minTmp = offsetHandle.v + minPos;
        maxTmp = minTmp + rangeHandle + heightOfSlider;
    }
}

void CSlider::setHandle(CBitmap* handle) {
    // The new bitmap is remembered before the old one is forgotten, so passing the current handle
    // again cannot delete it.
    if (handle) handle->remember();
    if (pHandle) pHandle->forget();
    pHandle = handle;
    widthOfSlider = pHandle ? pHandle->getWidth() : 1;
    heightOfSlider = pHandle ? pHandle->getHeight() : 1;
    // Recomputes maxTmp for the new handle size, keeping the handle offset.
    setOffsetHandle(offsetHandle);
    setDirty();
}

void CSlider::draw(CDrawContext* pContext) {
    if (!pContext) return;
    const float drawn = getValue();
    auto* offscreen = new COffscreenContext(pParent, widthControl, heightControl, kBlackCColor);
    const CRect all(0, 0, widthControl, heightControl);
    // With transparency, the part of the frame's background behind the control goes down first,
    // taken from the control's frame position.
    if (bTransparencyEnabled && pParent && pParent->getBackground())
        pParent->getBackground()->draw(offscreen, all, CPoint(size.left, size.top));
    if (pBackground) pBackground->draw(offscreen, all, offset);

    // With kLeft or kTop, value 0 sits at the minimum end; otherwise the position is inverted.
    const float position = (style & (kLeft | kTop)) ? drawn : 1.f - drawn;
    CRect handle;
    if (style & kHorizontal) {
        handle.top = offsetHandle.v;
        handle.bottom = handle.top + heightOfSlider;
        // Handle rectangles are in control coordinates. Example: minTmp 10, range 80, position 0.5
        // give left 50 and right min(110, 70) = 70. The max and min keep the handle inside minTmp
        // ... maxTmp.
        handle.left = std::max(minTmp, minTmp + long(position * float(rangeHandle)));
        handle.right = std::min(maxTmp, handle.left + widthOfSlider);
    } else {
        handle.left = offsetHandle.h;
        handle.right = handle.left + widthOfSlider;
        handle.top = std::max(minTmp, minTmp + long(position * float(rangeHandle)));
        handle.bottom = std::min(maxTmp, handle.top + heightOfSlider);
    }
    if (pHandle) {
        if (bDrawTransparentEnabled)
            pHandle->drawTransparent(offscreen, handle);
        else
            pHandle->draw(offscreen, handle);
    }
    // Replaces the control's rectangle on the window with the whole composed surface.
    offscreen->copyFrom(pContext, size);
    offscreen->forget();
    // CView's version clears only the flag; oldValue records the value drawn, so the control is
    // clean until its value changes.
    CView::setDirty(false);
    oldValue = drawn;
}

bool CSlider::startTracking(CDrawContext* pContext, const CPoint& where, long buttons) {
    // A Command-click only sets the default value and starts no drag.
    if (checkDefaultValue(pContext, buttons)) return false;
    if (!(buttons & kLButton)) return false;

    // The frame position that maps to the value at the minimum end.
    long delta = (style & kHorizontal) ? size.left + offsetHandle.h : size.top + offsetHandle.v;
    // When the press must land on the handle, delta also takes the press's offset inside the
    // handle, so the handle does not jump to the pointer. Example: handle drawn from 150, press at
    // 155 adds 5.
    if (!bFreeClick) {
        const float position = (style & (kLeft | kTop)) ? getValue() : 1.f - getValue();
        const long actual = long(position * float(rangeHandle));
        CRect handle;
        if (style & kHorizontal) {
            const long at = offsetHandle.h + actual + size.left;
            handle(at, size.top + offsetHandle.v, at + widthOfSlider,
                   size.top + offsetHandle.v + heightOfSlider);
            if (!where.isInside(handle)) return false;
            delta += where.h - at;
        } else {
            const long at = offsetHandle.v + actual + size.top;
            handle(size.left + offsetHandle.h, at, size.left + offsetHandle.h + widthOfSlider,
                   at + heightOfSlider);
            if (!where.isInside(handle)) return false;
            delta += where.v - at;
        }
    } else {
        // With free click, the middle of the handle follows the pointer: half its length, less 1,
        // is added.
        delta += ((style & kHorizontal) ? widthOfSlider : heightOfSlider) / 2 - 1;
    }
    // These are the state trackTo reads. tracking stays true until endTracking, which pairs the
    // beginEdit below with one endEdit.
    trackDelta = delta;
    trackAnchor = getValue();
    trackButtons = buttons;
    tracking = true;
    beginEdit();
    return true;
}

void CSlider::trackTo(CDrawContext* pContext, const CPoint& where, long buttons) {
    // Shift pressed, or other buttons changed while Shift is held: the anchor restarts at the
    // current value. Without Shift it keeps following the value, so a later Shift starts the slow
    // movement from where the handle is.
    if (buttons != trackButtons && (buttons & kShift)) {
        trackAnchor = getValue();
        trackButtons = buttons;
    } else if (!(buttons & kShift)) {
        trackAnchor = getValue();
    }
    const long at = (style & kHorizontal) ? where.h : where.v;
    // Example: trackDelta 100, range 80, pointer at 140 give 0.5; with kRight or kBottom that is
    // inverted to 0.5 as well.
    float v = float(at - trackDelta) / float(rangeHandle);
    if (style & (kRight | kBottom)) v = 1.f - v;
    // Example: zoomFactor 10, anchor 0.5, raw value 0.7 give 0.5 + 0.2 / 10 = 0.52.
    if (buttons & kShift) v = trackAnchor + (v - trackAnchor) / zoomFactor;
    setValue(v);
    // bounceValue keeps the value within min ... max after a drag past either end.
    bounceValue();
    // The listener hears only of moves that changed the value from what was last drawn.
    if (isDirty() && listener) listener->valueChanged(pContext, this);
}

void CSlider::endTracking() {
    // Returns at once when no drag is under way, so a second call sends no extra endEdit.
    if (!tracking) return;
    tracking = false;
    endEdit();
}

void CSlider::mouse(CDrawContext* pContext, CPoint& where, long buttons) {
    if (!bMouseEnabled || !pContext) return;
    if (buttons == -1) buttons = pContext->getMouseButtons();
    if (!startTracking(pContext, where, buttons)) return;
    // The loop blocks until the left button is let go. Each pass reads the buttons, applies the
    // position, reads the next position and runs the frame's idle processing.
    for (;;) {
        buttons = pContext->getMouseButtons();
        if (!(buttons & kLButton)) break;
        // The first pass uses the press position itself.
        trackTo(pContext, where, buttons);
        getMouseLocation(pContext, where);
        doIdleStuff();
    }
    endTracking();
}

// The analyser does not follow forget(), which deletes a context at its last reference.
// NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
CMouseEventResult CSlider::onMouseDown(CPoint& where, const long& buttons) {
    if (!bMouseEnabled || !pParent) return kMouseEventNotHandled;
    endTracking(); // a press whose release never came
    CDrawContext* context = pParent->createDrawContext();
    CMouseEventResult result = kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // The value under the pressed point is taken at once; without a drag the press still counts as
    // handled, but no moves or release follow.
    if (startTracking(context, where, buttons)) {
        trackTo(context, where, buttons);
        result = kMouseEventHandled;
    }
    context->forget();
    return result;
}

CMouseEventResult CSlider::onMouseMoved(CPoint& where, const long& buttons) {
    if (!tracking) return kMouseEventNotHandled;
    // A move without the left button ends the gesture, covering a release that never arrived.
    if (!(buttons & kLButton)) {
        endTracking();
        return kMouseEventHandled;
    }
    if (!pParent) return kMouseEventNotHandled;
    CDrawContext* context = pParent->createDrawContext();
    trackTo(context, where, buttons);
    context->forget();
    return kMouseEventHandled;
}
// NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)

CMouseEventResult CSlider::onMouseUp(CPoint&, const long&) {
    if (!tracking) return kMouseEventNotHandled;
    endTracking();
    return kMouseEventHandled;
}

void CSlider::changeValueBy(float step, CDrawContext* pContext) {
    setValue(getValue() + step);
    bounceValue();
    if (isDirty() && listener) listener->valueChanged(pContext, this);
}

// The analyser does not follow forget(), which deletes a context at its last reference.
// NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
bool CSlider::onWheel(const CPoint&, const float& distance, const long& buttons) {
    if (!bMouseEnabled) return false;
    // The listener may redraw the control: give it a context on the frame's window.
    CDrawContext* context = pParent ? pParent->createDrawContext() : nullptr;
    // Each turn is a gesture of its own, as a host's automation records it.
    beginEdit();
    // Example: distance 1 with wheelInc 0.1 adds 0.1; with Shift, 0.01.
    changeValueBy((buttons & kShift) ? 0.1f * distance * wheelInc : distance * wheelInc, context);
    endEdit();
    if (context) context->forget();
    return true;
}
// NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)

long CSlider::onKeyDown(VstKeyCode& keyCode) {
    float distance;
    switch (keyCode.virt) {
    case VKEY_UP:
    case VKEY_RIGHT:
        distance = 1.f;
        break;
    case VKEY_DOWN:
    case VKEY_LEFT:
        distance = -1.f;
        break;
    default:
        // Other keys answer -1, so the frame reports them as not used.
        return -1;
    }
    // The listener may redraw the control: give it a context on the frame's window.
    CDrawContext* context = pParent ? pParent->createDrawContext() : nullptr;
    // Example: up arrow with wheelInc 0.1 adds 0.1; with Shift, 0.01.
    changeValueBy((keyCode.modifier & MODIFIER_SHIFT) ? 0.1f * distance * wheelInc
                                                      : distance * wheelInc,
                  context);
    if (context) context->forget();
    return 1;
}

// Whatever style is passed, kHorizontal is cleared and kVertical set.
CVerticalSlider::CVerticalSlider(const CRect& size, CControlListener* listener, long tag,
                                 long iMinPos, long iMaxPos, CBitmap* handle, CBitmap* background,
                                 const CPoint& offset, const long style)
    : CSlider(size, listener, tag, iMinPos, iMaxPos, handle, background, offset,
              (style & ~kHorizontal) | kVertical) {}

// Whatever style is passed, kVertical is cleared and kHorizontal set.
CHorizontalSlider::CHorizontalSlider(const CRect& size, CControlListener* listener, long tag,
                                     long iMinPos, long iMaxPos, CBitmap* handle,
                                     CBitmap* background, const CPoint& offset, const long style)
    : CSlider(size, listener, tag, iMinPos, iMaxPos, handle, background, offset,
              (style & ~kVertical) | kHorizontal) {}
