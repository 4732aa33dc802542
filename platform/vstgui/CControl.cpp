// The control base: value, dirty state, default value and edits through the frame.
#include "platform/vstgui/vstcontrols.h"

// Takes a reference on the background with remember() before storing it.
CControl::CControl(const CRect& size, CControlListener* listener, long tag, CBitmap* pBackground)
    : CView(size), listener(listener), tag(tag) {
    if (pBackground) {
        pBackground->remember();
        this->pBackground = pBackground;
    }
}

CControl::~CControl() = default;

void CControl::doIdleStuff() {
    if (pParent) pParent->doIdleStuff();
}

bool CControl::isDirty() const {
    // Dirty when the value has moved since the last setDirty(false), or when the view itself is
    // dirty.
    return oldValue != getValue() || CView::isDirty();
}

void CControl::setDirty(const bool val) {
    CView::setDirty(val);
    const float current = getValue();
    // For example, a current value of -1 sets oldValue to 0, and anything else sets it to -1, so
    // isDirty answers true.
    if (val)
        oldValue = current != -1.f ? -1.f : 0.f; // any value that differs from the current one
    else
        oldValue = current;
}

void CControl::bounceValue() {
    const float v = getValue();
    // Clamps through setValue, so any override of setValue also runs.
    if (v > vmax)
        setValue(vmax);
    else if (v < vmin)
        setValue(vmin);
}

bool CControl::checkDefaultValue(CDrawContext* pContext, long button) {
    // Only Command with the left button and no other modifier resets the value. It still answers
    // true when the value was already the default, though the listener then hears nothing.
    if (button != (kControl | kLButton)) return false;
    setValue(getDefaultValue());
    if (isDirty() && listener) listener->valueChanged(pContext, this);
    return true;
}

void CControl::beginEdit() {
    if (!pParent) return;
    pParent->beginEdit(tag);
    // The frame hears of the edit before this control becomes its edit view. endEdit does not
    // clear the edit view.
    pParent->setEditView(this);
}

void CControl::endEdit() {
    if (pParent) pParent->endEdit(tag);
}
