// The view base.
#include "platform/vstgui/vstgui.h"

// The mouseable area starts as the view's rectangle.
CView::CView(const CRect& size) : size(size), mouseableArea(size) {}

CView::~CView() {
    // Drops the reference setBackground took.
    if (pBackground) pBackground->forget();
}

void CView::draw(CDrawContext* pContext) {
    if (pBackground) pBackground->draw(pContext, size);
    setDirty(false);
}

void CView::redraw() {
    // A view outside any frame has no window to draw on, so nothing is drawn.
    if (!pParent) return;
    CDrawContext* context = pParent->createDrawContext();
    draw(context);
    context->forget();
}

void CView::update(CDrawContext* pContext) {
    if (!pContext || !isDirty()) return;
    // Goes through the virtual draw, so a subclass's drawing runs, and clears the flag again
    // whatever draw did.
    draw(pContext);
    setDirty(false);
}

void CView::mouse(CDrawContext*, CPoint&, long) {}

CMouseEventResult CView::onMouseDown(CPoint&, const long&) {
    // This answer makes the frame hand the press to mouse() instead.
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseMoved(CPoint&, const long&) {
    return kMouseEventNotHandled;
}

CMouseEventResult CView::onMouseUp(CPoint&, const long&) {
    return kMouseEventNotHandled;
}

bool CView::onWheel(CDrawContext* pContext, const CPoint& where, float distance) {
    // Without a context, no buttons or modifiers are passed.
    return onWheel(where, distance, pContext ? pContext->getMouseButtons() : 0);
}

bool CView::onWheel(const CPoint&, const float&, const long&) {
    return false;
}

long CView::onKeyDown(VstKeyCode&) {
    return -1;
}

long CView::onKeyUp(VstKeyCode&) {
    return -1;
}

bool CView::hitTest(const CPoint& where, const long) {
    // Tests the mouseable area, not the drawn rectangle; the buttons play no part.
    return mouseableArea.pointInside(where);
}

void CView::setBackground(CBitmap* background) {
    // Remembered before the old bitmap is forgotten, so setting the current background again
    // cannot delete it.
    if (background) background->remember();
    if (pBackground) pBackground->forget();
    pBackground = background;
    setDirty();
}

void CView::setViewSize(const CRect& rect) {
    size = rect;
    mouseableArea = rect;
    setDirty();
}

void CView::getMouseLocation(CDrawContext* pContext, CPoint& point) {
    if (pContext) pContext->getMouseLocation(point);
}

VSTGUIEditorInterface* CView::getEditor() const {
    // Null for a view that is not in a frame.
    return pParent ? pParent->getFrameEditor() : nullptr;
}
