// The frame: background, views, drawing, mouse routing and idle redraws.
#include "platform/carbon/Carbon.h"
#include "platform/vstgui/vstgui.h"

#include <algorithm>

CFrame::CFrame(const CRect& size, void* pSystemWindow, VSTGUIEditorInterface* pEditor)
    : CView(size), pSystemWindow(pSystemWindow), pEditor(pEditor) {
    // The frame is its own parent, so inherited CView code that goes through pParent, such as
    // redraw() and getEditor(), reaches this frame and its editor.
    pParent = this;
}

CFrame::~CFrame() {
    // Drops the frame's reference to every view it still holds. The qualified name makes plain
    // that CFrame's own version runs, as a virtual call in a destructor would anyway.
    CFrame::removeAll(true);
    pParent = nullptr;
}

CDrawContext* CFrame::createDrawContext() {
    return new CDrawContext(this, pSystemWindow, pSystemWindow);
}

// The analyser does not follow forget(), which deletes a context at its last reference.
// NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
void CFrame::draw(CDrawContext* pContext) {
    // Without a caller's context the frame makes one on its window and forgets it at the end, so
    // the caller's context is never forgotten here.
    CDrawContext* context = pContext ? pContext : createDrawContext();
    if (pBackground) pBackground->draw(context, CRect(0, 0, size.width(), size.height()));
    // A view may remove views while it draws; go by index.
    for (size_t i = 0; i < views.size(); ++i)
        views[i]->draw(context);
    // From here on idle() may redraw; before a complete draw, a dirty view is left alone.
    bFirstDraw = true;
    if (!pContext) context->forget();
}

void CFrame::update(CDrawContext* pContext) {
    // Only dirty views are drawn. CView::update marks each one clean after drawing it.
    for (size_t i = 0; i < views.size(); ++i)
        if (views[i]->isDirty()) views[i]->update(pContext);
}

bool CFrame::isDirty() const {
    // The frame's own bDirty flag plays no part: the frame is dirty exactly when one of its views
    // is.
    return std::any_of(views.begin(), views.end(), [](CView* v) { return v->isDirty(); });
}

void CFrame::idle() {
    // Returns before any context is made when the frame has not been drawn yet or no view is
    // dirty, so an idle tick with nothing to draw costs no context.
    if (!bFirstDraw || !isDirty()) return;
    CDrawContext* context = createDrawContext();
    update(context);
    context->forget();
}
// NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)

void CFrame::doIdleStuff() {
    // Without an editor, this and the edit calls below do nothing.
    if (pEditor) pEditor->frameDoIdleStuff();
}

void CFrame::beginEdit(long index) {
    if (pEditor) pEditor->frameBeginEdit(index);
}

void CFrame::endEdit(long index) {
    if (pEditor) pEditor->frameEndEdit(index);
}

CView* CFrame::getViewAt(const CPoint& where) const {
    // Walks from the last added view back, so where views overlap the one added last, which draws
    // on top, gets the point. Views with the mouse disabled are passed over.
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if ((*it)->getMouseEnabled() && (*it)->hitTest(where)) return *it;
    return nullptr;
}

void CFrame::mouse(CDrawContext* pContext, CPoint& where, long buttons) {
    CView* view = getViewAt(where);
    if (!view) return;
    // The focus moves before the view sees the click, so keys and wheel turns during its tracking
    // already go to it.
    if (view->wantsFocus()) setFocusView(view);
    view->mouse(pContext, where, buttons);
}

// NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
CMouseEventResult CFrame::onMouseDown(CPoint& where, const long& buttons) {
    // Cleared first, so a press that no view takes leaves no tracking view behind from an earlier
    // press.
    pMouseDownView = nullptr;
    CView* view = getViewAt(where);
    if (!view) return kMouseEventNotHandled;
    if (view->wantsFocus()) setFocusView(view);
    const CMouseEventResult result = view->onMouseDown(where, buttons);
    // A view that keeps the base onMouseDown answers kMouseEventNotImplemented. It gets the press
    // through its mouse() instead, with a fresh context on the window. Since that call can run the
    // whole gesture, no moves or release are asked for.
    if (result == kMouseEventNotImplemented) {
        CDrawContext* context = createDrawContext();
        view->mouse(context, where, buttons);
        context->forget();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // The view may have been removed while it handled the press.
    if (result == kMouseEventHandled && isChild(view)) pMouseDownView = view;
    return result;
}
// NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)

CMouseEventResult CFrame::onMouseMoved(CPoint& where, const long& buttons) {
    // While a press is tracked, moves go to that view even when the pointer has left its
    // rectangle.
    if (pMouseDownView) return pMouseDownView->onMouseMoved(where, buttons);
    CView* view = getViewAt(where);
    return view ? view->onMouseMoved(where, buttons) : kMouseEventNotHandled;
}

CMouseEventResult CFrame::onMouseUp(CPoint& where, const long& buttons) {
    // Cleared before the view is told, so a second release, or one without a tracked press, goes
    // nowhere.
    CView* view = pMouseDownView;
    pMouseDownView = nullptr;
    return view ? view->onMouseUp(where, buttons) : kMouseEventNotHandled;
}

bool CFrame::onWheel(CDrawContext*, const CPoint& where, float distance) {
    // The modifier keys as the Carbon mouse has them now.
    return onWheel(
        where, distance,
        CDrawContext::mouseButtonsOf(GetCurrentEventButtonState(), GetCurrentEventKeyModifiers()));
}

bool CFrame::onWheel(const CPoint& where, const float& distance, const long& buttons) {
    CView* under = getViewAt(where);
    // The view under the pointer comes first; the focus view only when none there takes the mouse.
    // false when there is neither.
    CView* view = under ? under : pFocusView;
    return view && view->onWheel(where, distance, buttons);
}

long CFrame::onKeyDown(VstKeyCode& keyCode) {
    // -1 is the answer for an unused key, as views give it.
    return pFocusView ? pFocusView->onKeyDown(keyCode) : -1;
}

long CFrame::onKeyUp(VstKeyCode& keyCode) {
    return pFocusView ? pFocusView->onKeyUp(keyCode) : -1;
}

bool CFrame::addView(CView* pView) {
    // Null and views already added are refused. On false the frame keeps no pointer, so the caller
    // still holds its reference.
    if (!pView || isChild(pView)) return false;
    views.push_back(pView);
    pView->setFrame(this);
    return true;
}

bool CFrame::removeView(CView* pView, const bool& withForget) {
    auto it = std::find(views.begin(), views.end(), pView);
    if (it == views.end()) return false;
    views.erase(it);
    // Every frame pointer to the view is cleared before forget() can delete it, so none is left
    // pointing at freed memory.
    if (pEditView == pView) pEditView = nullptr;
    if (pFocusView == pView) pFocusView = nullptr;
    if (pMouseDownView == pView) pMouseDownView = nullptr;
    pView->setFrame(nullptr);
    if (withForget) pView->forget();
    return true;
}

bool CFrame::removeAll(const bool& withForget) {
    pEditView = nullptr;
    pFocusView = nullptr;
    pMouseDownView = nullptr;
    // The list is emptied before any view is forgotten, so while the loop runs the frame holds no
    // pointer to a view that forget() may delete.
    std::vector<CView*> removed;
    removed.swap(views);
    for (CView* view : removed) {
        view->setFrame(nullptr);
        if (withForget) view->forget();
    }
    return true;
}

bool CFrame::isChild(CView* pView) const {
    return std::find(views.begin(), views.end(), pView) != views.end();
}

CView* CFrame::getView(long index) const {
    // Negative or too-large indexes give null rather than reading past the vector.
    return index >= 0 && index < long(views.size()) ? views[size_t(index)] : nullptr;
}

bool CFrame::getSize(CRect* pSize) const {
    if (!pSize) return false;
    *pSize = size;
    return true;
}

bool CFrame::setSize(long width, long height) {
    // The top-left corner stays; the mouseable area follows the new rectangle. Example: size (10,
    // 20, 110, 70) with setSize(50, 30) becomes (10, 20, 60, 50).
    size.right = size.left + width;
    size.bottom = size.top + height;
    mouseableArea = size;
    return true;
}

bool CFrame::getPosition(long& x, long& y) const {
    x = size.left;
    y = size.top;
    return true;
}

bool CFrame::setPosition(long x, long y) {
    // Only the position changes: (10, 20, 110, 70) moved to (0, 0) becomes (0, 0, 100, 50).
    size.moveTo(x, y);
    mouseableArea = size;
    return true;
}
