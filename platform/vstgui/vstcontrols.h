// VSTGUI controls: the control base with its value, sliders and the on/off button.
#pragma once

#include "platform/vstgui/vstgui.h"

#include <atomic>

// Told when the user changes a control. Called on the editor's event-loop thread.
class CControlListener {
public:
    virtual ~CControlListener() = default;
    virtual void valueChanged(CDrawContext* pContext, CControl* pControl) = 0;
};

// Control styles.
enum {
    kHorizontal = 1 << 0,
    kVertical = 1 << 1,
    kShadowText = 1 << 2,
    kLeft = 1 << 3,
    kRight = 1 << 4,
    kTop = 1 << 5,
    kBottom = 1 << 6,
};

//-----------------------------------------------------------------------------------------------
// A view with a value from min to max (0 to 1 unless set), a default value (0.5) and a tag.
// It is dirty while its value differs from the value it last drew, or when marked dirty.
class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, long tag = 0,
             CBitmap* pBackground = nullptr);
    ~CControl() override;

    void draw(CDrawContext* pContext) override = 0;
    // The frame's idle processing, for controls that hold the mouse.
    virtual void doIdleStuff();

    // Any thread: the value is one word, stored and read whole.
    virtual void setValue(float val) { value.store(val, std::memory_order_relaxed); }
    virtual float getValue() const { return value.load(std::memory_order_relaxed); }
    virtual void setMin(float val) { vmin = val; }
    virtual float getMin() const { return vmin; }
    virtual void setMax(float val) { vmax = val; }
    virtual float getMax() const { return vmax; }
    // The value last drawn.
    virtual void setOldValue(float val) { oldValue = val; }
    virtual float getOldValue() const { return oldValue; }
    virtual void setDefaultValue(float val) { defaultValue = val; }
    virtual float getDefaultValue() const { return defaultValue; }
    virtual void setTag(long val) { tag = val; }
    virtual long getTag() const { return tag; }
    virtual void setWheelInc(float val) { wheelInc = val; }
    virtual float getWheelInc() const { return wheelInc; }

    bool isDirty() const override;
    // true: draw at the next update whatever the value; false: the current value counts as
    // drawn.
    void setDirty(const bool val = true) override;

    // Limits the value to min ... max.
    virtual void bounceValue();
    // A left click with the Command key (kControl): set the default value and tell the
    // listener if that made the control dirty. Answers whether it was such a click.
    virtual bool checkDefaultValue(CDrawContext* pContext, long button);
    // Through the frame to the editor, with the control's tag; beginEdit also makes the control
    // the frame's edit view.
    virtual void beginEdit();
    virtual void endEdit();

    CControlListener* getListener() const { return listener; }
    void setListener(CControlListener* l) { listener = l; }

protected:
    CControlListener* listener;
    long tag;
    float oldValue = 1.f;
    float defaultValue = 0.5f;
    std::atomic<float> value{0.f};
    float vmin = 0.f;
    float vmax = 1.f;
    float wheelInc = 0.1f;
};

//-----------------------------------------------------------------------------------------------
// A slider: a handle bitmap moving over a background bitmap; without a handle bitmap the handle
// is 1 × 1 pixel. The value follows the mouse while the left button is held.
class CSlider : public CControl {
public:
    // iMinPos and iMaxPos are frame positions (x for horizontal, y for vertical sliders);
    // offset is where the background bitmap starts. style: kHorizontal or kVertical, with
    // kLeft/kRight or kTop/kBottom naming the end of the minimum.
    CSlider(const CRect& size, CControlListener* listener, long tag, long iMinPos, long iMaxPos,
            CBitmap* handle, CBitmap* background, const CPoint& offset = CPoint(0, 0),
            const long style = kLeft | kHorizontal);
    ~CSlider() override;

    void draw(CDrawContext* pContext) override;
    // A Command-click sets the default value (checkDefaultValue). A left click starts a drag:
    // with free click (the default) anywhere in the control, otherwise only on the handle. The
    // drag is one gesture (beginEdit ... endEdit); while the left button stays down the value
    // follows the mouse, the listener hears of each change, and the frame's idle processing
    // runs between reads. With Shift the value moves 1/zoomFactor as fast, measured from the
    // value when Shift went down. Control-clicks (right clicks) are ignored.
    void mouse(CDrawContext* pContext, CPoint& where, long buttons = -1) override;
    // The same drag delivered as events, with the same values: the press checks and starts it
    // (and takes the value under the point), each move with the left button held takes the
    // value under the point, and the release, or a move without the left button, ends the
    // gesture. The listener gets a context on the frame's window.
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    // Whether a drag is under way (between its beginEdit and endEdit).
    bool isTracking() const { return tracking; }
    // Adds distance × wheelInc to the value (a tenth of that with Shift), as one gesture
    // (beginEdit … endEdit).
    using CControl::onWheel;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    // Arrow keys: up and right add wheelInc, down and left subtract it (a tenth with Shift).
    long onKeyDown(VstKeyCode& keyCode) override;

    virtual void setDrawTransparentHandle(bool val) { bDrawTransparentEnabled = val; }
    virtual void setFreeClick(bool val) { bFreeClick = val; }
    virtual bool getFreeClick() const { return bFreeClick; }
    // Where the handle's travel starts, relative to the control.
    virtual void setOffsetHandle(const CPoint& val);
    virtual void setHandle(CBitmap* pHandle);
    virtual void setZoomFactor(float val) { zoomFactor = val; }
    virtual float getZoomFactor() const { return zoomFactor; }

protected:
    void changeValueBy(float step, CDrawContext* pContext);
    // The steps of a drag, shared by mouse() and the events: whether the press starts one
    // (beginEdit when it does), one position read with the left button held, and the end.
    bool startTracking(CDrawContext* pContext, const CPoint& where, long buttons);
    void trackTo(CDrawContext* pContext, const CPoint& where, long buttons);
    void endTracking();

    CPoint offset;
    CPoint offsetHandle;
    CBitmap* pHandle;
    long widthOfSlider; // the handle's size
    long heightOfSlider;
    long rangeHandle; // pixels the handle travels
    long minTmp;
    long maxTmp;
    long minPos;
    long widthControl;
    long heightControl;
    float zoomFactor = 10.f;
    bool bDrawTransparentEnabled = true;
    bool bFreeClick = true;
    long style;

    // The drag under way: the frame position of the value at the minimum end, the value Shift
    // moves from, and the buttons when Shift last went down.
    bool tracking = false;
    long trackDelta = 0;
    float trackAnchor = 0.f;
    long trackButtons = 0;
};

class CVerticalSlider : public CSlider {
public:
    // style kTop or kBottom (the end of the minimum); kVertical is added.
    CVerticalSlider(const CRect& size, CControlListener* listener, long tag, long iMinPos,
                    long iMaxPos, CBitmap* handle, CBitmap* background,
                    const CPoint& offset = CPoint(0, 0), const long style = kBottom);
};

class CHorizontalSlider : public CSlider {
public:
    // style kLeft or kRight (the end of the minimum); kHorizontal is added.
    CHorizontalSlider(const CRect& size, CControlListener* listener, long tag, long iMinPos,
                      long iMaxPos, CBitmap* handle, CBitmap* background,
                      const CPoint& offset = CPoint(0, 0), const long style = kLeft);
};

//-----------------------------------------------------------------------------------------------
// A two-state button. Its bitmap holds both pictures one above the other: the upper half shows
// for the value 0, the lower half for any other value.
class COnOffButton : public CControl {
public:
    // The button keeps its own reference to the bitmap.
    COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background);
    ~COnOffButton() override;

    void draw(CDrawContext* pContext) override;
    // A left click (modifiers aside; Control-clicks are right clicks and ignored) sets 1 when
    // the value truncated is 0 and 0 otherwise, runs the frame's idle processing, then tells
    // the listener. No drag, no gesture.
    void mouse(CDrawContext* pContext, CPoint& where, long buttons = -1) override;
};
