// The VSTGUI stand-in: geometry, colours, draw contexts drawing with cairo, bitmaps from the
// plug-in bundle, views and the frame. The controls are in vstcontrols.h.
//
// Threads: everything here runs on the editor's event-loop thread, except CControl::setValue
// and getValue (vstcontrols.h), which any thread may call.
//
// Coordinates are pixels. A frame's coordinates start at its top left; a draw context made
// for a frame on a window draws into the window's content surface with the frame's position
// in the window as its offset. Rectangles include left and top and exclude right and bottom.
#pragma once

#include "platform/corefoundation/CFBundle.h"
#include "platform/vstgui/VstKeyCode.h"

#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

class CBitmap;
class CControl;
class CDrawContext;
class CFrame;
class CView;

// The plug-in bundle that CBitmap loads its images from; null until the editor sets it.
extern CFBundleRef gBundleRef;

//-----------------------------------------------------------------------------------------------
struct CPoint {
    CPoint(long h = 0, long v = 0) : h(h), v(v) {}
    CPoint& operator()(long h, long v) {
        this->h = h;
        this->v = v;
        return *this;
    }
    bool operator==(const CPoint& other) const { return h == other.h && v == other.v; }
    bool operator!=(const CPoint& other) const { return !(*this == other); }
    CPoint& offset(long dh, long dv) {
        h += dh;
        v += dv;
        return *this;
    }
    bool isInside(const struct CRect& rect) const;

    long h;
    long v;
};

//-----------------------------------------------------------------------------------------------
struct CRect {
    CRect(long left = 0, long top = 0, long right = 0, long bottom = 0)
        : left(left), top(top), right(right), bottom(bottom) {}
    CRect& operator()(long left, long top, long right, long bottom) {
        this->left = left;
        this->top = top;
        this->right = right;
        this->bottom = bottom;
        return *this;
    }
    bool operator==(const CRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const CRect& o) const { return !(*this == o); }

    long width() const { return right - left; }
    long height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    CRect& offset(long dx, long dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    CRect& inset(long dx, long dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    // Keeps the size.
    CRect& moveTo(long x, long y) { return offset(x - left, y - top); }
    bool pointInside(const CPoint& where) const {
        return where.h >= left && where.h < right && where.v >= top && where.v < bottom;
    }
    bool rectOverlap(const CRect& o) const {
        return right > o.left && left < o.right && bottom > o.top && top < o.bottom;
    }
    // Shrinks the rectangle to the part inside other (empty when they do not meet).
    void bound(const CRect& other);

    long left;
    long top;
    long right;
    long bottom;
};

inline bool CPoint::isInside(const CRect& rect) const {
    return rect.pointInside(*this);
}

//-----------------------------------------------------------------------------------------------
// Red, green, blue and a fourth byte. The fourth byte is carried along but not used: every
// colour draws opaque, as the toolkit does on this platform.
struct CColor {
    unsigned char red;
    unsigned char green;
    unsigned char blue;
    unsigned char alpha;

    bool operator==(const CColor& o) const {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    bool operator!=(const CColor& o) const { return !(*this == o); }
};

inline constexpr CColor kBlackCColor = {0, 0, 0, 0};
inline constexpr CColor kWhiteCColor = {255, 255, 255, 0};
inline constexpr CColor kGreyCColor = {127, 127, 127, 0};
inline constexpr CColor kRedCColor = {255, 0, 0, 0};
inline constexpr CColor kGreenCColor = {0, 255, 0, 0};
inline constexpr CColor kBlueCColor = {0, 0, 255, 0};
inline constexpr CColor kYellowCColor = {255, 255, 0, 0};
inline constexpr CColor kCyanCColor = {0, 255, 255, 0};
inline constexpr CColor kMagentaCColor = {255, 0, 255, 0};

//-----------------------------------------------------------------------------------------------
// Standard fonts; kNormalFontVerySmall (6) is Helvetica 9 pt.
enum CFont {
    kSystemFont = 0,
    kNormalFontVeryBig,
    kNormalFontBig,
    kNormalFont,
    kNormalFontSmall,
    kNormalFontSmaller,
    kNormalFontVerySmall,
    kSymbolFont,
    kNumStandardFonts
};

enum CTxtFace {
    kNormalFace = 0,
    kBoldFace = 1 << 0,
    kItalicFace = 1 << 1,
    kUnderlineFace = 1 << 2
};
enum CHoriTxtAlign { kLeftText = 0, kCenterText, kRightText };
enum CLineStyle { kLineSolid = 0, kLineOnOffDash };
enum CDrawMode { kCopyMode = 0, kOrMode, kXorMode };

// Mouse buttons and modifier keys as views see them. On this platform the Command key is
// kControl and the Control key is kApple; a left click with the Control key held is reported
// as kRButton.
enum {
    kLButton = 1 << 0,
    kMButton = 1 << 1,
    kRButton = 1 << 2,
    kShift = 1 << 3,
    kControl = 1 << 4,
    kAlt = 1 << 5,
    kApple = 1 << 6,
};

// Knob modes, as an editor reports them.
enum { kCircularMode = 0, kRelativCircularMode, kLinearMode };

// What a view answers to a mouse event. A view that answers a press with kMouseEventHandled
// receives the moves and the release of that press; kMouseEventNotImplemented makes the frame
// hand the press to the view's mouse() instead.
enum CMouseEventResult {
    kMouseEventNotImplemented = 0,
    kMouseEventHandled,
    kMouseEventNotHandled,
    kMouseDownEventHandledButDontNeedMovedOrUpEvents,
};

//-----------------------------------------------------------------------------------------------
// Reference-counted object: one reference at construction, remember() adds one, forget()
// drops one and deletes the object at zero.
class CReferenceCounter {
public:
    CReferenceCounter() = default;
    CReferenceCounter(const CReferenceCounter&) = delete;
    CReferenceCounter& operator=(const CReferenceCounter&) = delete;
    virtual ~CReferenceCounter() = default;

    virtual void remember() { nbReference++; }
    virtual void forget() {
        if (nbReference > 0 && --nbReference == 0) delete this;
    }
    long getNbReference() const { return nbReference; }

private:
    long nbReference = 1;
};

//-----------------------------------------------------------------------------------------------
// What a frame needs from the editor that owns it. The frame knows the editor only through
// this; the editor implements it. Called on the editor's event-loop thread.
class VSTGUIEditorInterface {
public:
    virtual ~VSTGUIEditorInterface() = default;
    // A control begins or ends a gesture on the parameter with this tag (a slider drag).
    virtual void frameBeginEdit(long tag) = 0;
    virtual void frameEndEdit(long tag) = 0;
    // A control holds the mouse: keep the editor and the host alive.
    virtual void frameDoIdleStuff() = 0;
};

//-----------------------------------------------------------------------------------------------
// Draws on a window's content (or, in COffscreenContext, on a surface of its own). Drawing
// follows QuickDraw: drawRect outlines the pixels just inside the rectangle; fillRect leaves
// the top row and left column (the outline) alone, so that an outline and a fill together
// cover the rectangle; lineTo draws both end points.
class CDrawContext : public CReferenceCounter {
public:
    // systemContext and window name the window to draw on (a WindowRef, or the window's
    // CGrafPtr); window is looked at first. Without a live window the context draws nothing.
    CDrawContext(CFrame* frame, void* systemContext, void* window = nullptr);
    ~CDrawContext() override;

    void moveTo(const CPoint& point);
    void lineTo(const CPoint& point);
    void getLoc(CPoint& where) const { where = penLoc; }
    void drawRect(const CRect& rect);
    void fillRect(const CRect& rect);
    void drawPoint(const CPoint& point, CColor color);
    // The colour of a pixel, with 0 in the fourth byte.
    CColor getPoint(const CPoint& point);

    void setLineStyle(CLineStyle style) { lineStyle = style; }
    CLineStyle getLineStyle() const { return lineStyle; }
    void setLineWidth(long width) { lineWidth = width < 1 ? 1 : width; }
    long getLineWidth() const { return lineWidth; }
    // Only kCopyMode draws differently from nothing here; the mode is kept for callers.
    void setDrawMode(CDrawMode mode) { drawMode = mode; }
    CDrawMode getDrawMode() const { return drawMode; }

    void setClipRect(const CRect& clip);
    CRect& getClipRect(CRect& clip) const {
        clip = clipRect;
        return clip;
    }
    void resetClipRect();

    void setFillColor(const CColor color) { fillColor = color; }
    CColor getFillColor() const { return fillColor; }
    void setFrameColor(const CColor color) { frameColor = color; }
    CColor getFrameColor() const { return frameColor; }
    void setFontColor(const CColor color) { fontColor = color; }
    CColor getFontColor() const { return fontColor; }
    // size 0 takes the font's standard size; style is CTxtFace bits.
    void setFont(CFont fontID, const long size = 0, long style = 0);
    CFont getFont() const { return fontId; }
    long getFontSize() const { return fontSize; }

    // Text is Mac Roman. Width in pixels of the text in the current font.
    long getStringWidth(const char* pStr);
    // Draws the text in the font colour, centred vertically in rect and aligned horizontally,
    // clipped to rect; opaque fills rect with the fill colour first.
    void drawString(const char* pString, const CRect& rect, const bool opaque = false,
                    const CHoriTxtAlign hAlign = kCenterText);

    // The buttons and modifier keys now (kLButton ... kApple), from the Carbon mouse.
    long getMouseButtons();
    // Our own: the same for a Carbon button state and modifier keys (as a mouse event carries
    // them).
    static long mouseButtonsOf(UInt32 buttonState, UInt32 keyModifiers);
    // The mouse position in frame coordinates. Takes the next step of a scripted mouse path.
    void getMouseLocation(CPoint& point);

    void* getWindow() const { return pWindow; }
    void setWindow(void* ptr) { pWindow = ptr; }
    void* getSystemContext() const { return pSystemContext; }
    CFrame* getFrame() const { return pFrame; }
    // Our own: the cairo context behind this draw context.
    cairo_t* getCairo() const { return cr; }
    // Our own: surface pixels per pixel drawn (the window's backing scale; 1 for bitmaps).
    double getScale() const;

    // Where frame coordinates start on the surface drawn on, and on the window's content for
    // the mouse. Both are the frame's position for a context made for a frame on a window.
    CPoint offsetScreen;
    CPoint offset;

protected:
    // For COffscreenContext: draws on target, takes the mouse from window.
    CDrawContext(CFrame* frame, cairo_surface_t* target, void* window);
    void setColor(const CColor& color);
    void applyFont();
    void fillPixels(long x, long y, long w, long h); // surface coordinates

    CFrame* pFrame;
    void* pSystemContext;
    void* pWindow;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;

    CColor frameColor = kBlackCColor;
    CColor fillColor = kWhiteCColor;
    CColor fontColor = kBlackCColor;
    CFont fontId = kSystemFont;
    long fontSize = 12;
    long fontStyle = kNormalFace;
    CPoint penLoc;
    long lineWidth = 1;
    CLineStyle lineStyle = kLineSolid;
    CDrawMode drawMode = kCopyMode;
    CRect clipRect;

private:
    void init(cairo_surface_t* target);
};

//-----------------------------------------------------------------------------------------------
// A drawing surface of its own, width × height pixels, cleared to a colour.
class COffscreenContext : public CDrawContext {
public:
    COffscreenContext(CFrame* frame, long width, long height,
                      const CColor backgroundColor = kBlackCColor);
    // A copy of the bitmap's pixels, or with drawInBitmap the bitmap's own pixels.
    COffscreenContext(CDrawContext* context, CBitmap* bitmap, bool drawInBitmap = false);
    ~COffscreenContext() override;

    // Copies this surface to pContext: destRect (in pContext's coordinates) receives the
    // pixels starting at srcOffset of this surface. Pixels are replaced, not blended.
    void copyFrom(CDrawContext* pContext, CRect destRect, CPoint srcOffset = CPoint(0, 0));
    // Copies srcRect of pContext into this surface at destOffset.
    void copyTo(CDrawContext* pContext, CRect& srcRect, CPoint destOffset = CPoint(0, 0));

    long getWidth() const { return width; }
    long getHeight() const { return height; }

protected:
    long width;
    long height;
    CColor backgroundColor;
};

//-----------------------------------------------------------------------------------------------
// An image. CBitmap(number) loads "bmp%05d" (10001 gives bmp10001) from gBundleRef's
// resources, trying the types bmp, png, jpg and pict in this order; pict files are never
// decoded, and a file that cannot be decoded counts as missing. When nothing loads and the
// number is not 0, "Bitmap Nr.:%d not found.\n" goes to standard error and the bitmap is
// 0 × 0 (it draws nothing). Drawn (draw) on a window with a backing scale above 1, it takes
// the resource's denser variant where the bundle has one ("bmp10001@1.5x", "bmp10001@2x": the
// first at or above the scale, else the densest) at the same size in the bitmap's pixels, so
// that it comes out sharp; sizes are always those of the plain resource.
class CBitmap : public CReferenceCounter {
public:
    explicit CBitmap(long resourceID);
    // A transparent bitmap of the size, to draw into with COffscreenContext.
    CBitmap(CFrame& frame, long width, long height);
    ~CBitmap() override;

    // Draws the bitmap's pixels starting at offset into rect of the context, over what is there
    // (an opaque image replaces it). Nothing is drawn outside rect or outside the image.
    virtual void draw(CDrawContext* pContext, const CRect& rect,
                      const CPoint& offset = CPoint(0, 0));
    // As draw, leaving out the pixels of the transparent colour (magenta by default).
    virtual void drawTransparent(CDrawContext* pContext, const CRect& rect,
                                 const CPoint& offset = CPoint(0, 0));
    virtual void drawAlphaBlend(CDrawContext* pContext, const CRect& rect,
                                const CPoint& offset = CPoint(0, 0), unsigned char alpha = 128);

    long getWidth() const { return width; }
    long getHeight() const { return height; }
    bool isLoaded() const { return image != nullptr; }
    long getResourceID() const { return resourceID; }
    // The cairo image surface, or null.
    void* getHandle() const { return image; }

    void setTransparentColor(const CColor color);
    CColor getTransparentColor() const { return transparentCColor; }

protected:
    void paint(CDrawContext* pContext, const CRect& rect, const CPoint& offset,
               cairo_surface_t* source, double alpha);
    // The image to draw at the context's scale: a denser variant, loaded once, or the image.
    cairo_surface_t* imageFor(CDrawContext* pContext);
    struct Variant {
        double scale;
        cairo_surface_t* image; // null: the bundle has none
    };
    std::vector<Variant> variants;

    long resourceID = 0;
    long width = 0;
    long height = 0;
    cairo_surface_t* image = nullptr;
    cairo_surface_t* masked = nullptr; // the image without the transparent colour, made on demand
    CColor transparentCColor = kMagentaCColor;
};

//-----------------------------------------------------------------------------------------------
// Something drawn in a frame over a rectangle in frame coordinates.
class CView : public CReferenceCounter {
public:
    explicit CView(const CRect& size);
    ~CView() override;

    virtual void draw(CDrawContext* pContext);
    // Draws the view now through a context made on its frame's window.
    virtual void redraw();
    // Draws the view and marks it clean when it is dirty. Nothing without a context.
    virtual void update(CDrawContext* pContext);
    // buttons -1: read them from the context. A view that tracks the mouse here returns only
    // once the button is let go; the frame's own routing uses the three calls below.
    virtual void mouse(CDrawContext* pContext, CPoint& where, long buttons = -1);
    // A gesture as the window delivers it, one event at a time, none of them waiting for the
    // next: the press, the moves with the button held (or, without a press, the pointer
    // passing over the view), and the release. The base answers kMouseEventNotImplemented to a
    // press and kMouseEventNotHandled to the rest.
    virtual CMouseEventResult onMouseDown(CPoint& where, const long& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const long& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const long& buttons);
    // Answers whether the view used the wheel. The first form reads the modifier keys from
    // the context and calls the second.
    virtual bool onWheel(CDrawContext* pContext, const CPoint& where, float distance);
    virtual bool onWheel(const CPoint& where, const float& distance, const long& buttons);
    // Answer 1 when the key was used, -1 otherwise.
    virtual long onKeyDown(VstKeyCode& keyCode);
    virtual long onKeyUp(VstKeyCode& keyCode);

    virtual bool isDirty() const { return bDirty; }
    virtual void setDirty(const bool val = true) { bDirty = val; }

    virtual void setMouseEnabled(bool bEnable = true) { bMouseEnabled = bEnable; }
    virtual bool getMouseEnabled() const { return bMouseEnabled; }
    virtual void setMouseableArea(const CRect& rect) { mouseableArea = rect; }
    virtual CRect& getMouseableArea(CRect& rect) const {
        rect = mouseableArea;
        return rect;
    }
    virtual bool hitTest(const CPoint& where, const long buttons = -1);
    virtual void setTransparency(bool val) { bTransparencyEnabled = val; }
    virtual bool getTransparency() const { return bTransparencyEnabled; }
    virtual void setWantsFocus(bool val) { bWantsFocus = val; }
    virtual bool wantsFocus() const { return bWantsFocus; }

    // The view keeps its own reference to the bitmap.
    virtual void setBackground(CBitmap* background);
    virtual CBitmap* getBackground() const { return pBackground; }

    long getWidth() const { return size.width(); }
    long getHeight() const { return size.height(); }
    // Moves and resizes the view; the mouseable area becomes the new rectangle.
    virtual void setViewSize(const CRect& rect);
    virtual CRect& getViewSize(CRect& rect) const {
        rect = size;
        return rect;
    }

    // The mouse position in frame coordinates (a position read of the Carbon mouse).
    virtual void getMouseLocation(CDrawContext* pContext, CPoint& point);

    void setFrame(CFrame* frame) { pParent = frame; }
    CFrame* getFrame() const { return pParent; }
    VSTGUIEditorInterface* getEditor() const;

protected:
    CRect size;
    CRect mouseableArea;
    CFrame* pParent = nullptr;
    CBitmap* pBackground = nullptr;
    bool bDirty = false;
    bool bMouseEnabled = true;
    bool bTransparencyEnabled = false;
    bool bWantsFocus = false;
};

//-----------------------------------------------------------------------------------------------
// The top view: a background bitmap and the views added to it, in a window. The frame owns
// its views: it drops their references when they are removed and when it is deleted.
class CFrame : public CView {
public:
    CFrame(const CRect& size, void* pSystemWindow, VSTGUIEditorInterface* pEditor);
    ~CFrame() override;

    // Draws everything: the background bitmap, then every view in the order added. Without a
    // context the frame makes one on its window. From then on idle() redraws dirty views.
    void draw(CDrawContext* pContext = nullptr) override;
    // Hands the click to the last added view under the point that takes the mouse; that view
    // gets the keyboard and wheel focus if it wants focus.
    void mouse(CDrawContext* pContext, CPoint& where, long buttons = -1) override;
    // A press goes to the view mouse() would give it to (which takes the focus as there); a
    // view that does not implement onMouseDown gets the press through mouse() instead, with a
    // context on the window. The moves and the release go to the view that handled the press
    // while it tracks one, else (moves only) to the view under the point.
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    // The view tracking a press, or null.
    CView* getMouseDownView() const { return pMouseDownView; }
    // To the view under where when there is one that takes the mouse, else the focus view.
    bool onWheel(CDrawContext* pContext, const CPoint& where, float distance) override;
    bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;
    // To the focus view; -1 without one.
    long onKeyDown(VstKeyCode& keyCode) override;
    long onKeyUp(VstKeyCode& keyCode) override;
    // Updates every dirty view, in order.
    void update(CDrawContext* pContext) override;
    // True when any view is dirty.
    bool isDirty() const override;

    // Once the frame has been drawn completely: redraws the dirty views through a context made
    // on the window. Before that it does nothing.
    virtual void idle();
    // Forwarded to the editor.
    virtual void doIdleStuff();
    virtual void beginEdit(long index);
    virtual void endEdit(long index);

    // Takes over the caller's reference to the view.
    virtual bool addView(CView* pView);
    virtual bool removeView(CView* pView, const bool& withForget = true);
    virtual bool removeAll(const bool& withForget = true);
    bool isChild(CView* pView) const;
    long getNbViews() const { return long(views.size()); }
    CView* getView(long index) const;
    // The last added view under the point that takes the mouse, or null.
    virtual CView* getViewAt(const CPoint& where) const;

    virtual void setEditView(CView* pView) { pEditView = pView; }
    virtual CView* getEditView() const { return pEditView; }
    virtual void setFocusView(CView* pView) { pFocusView = pView; }
    virtual CView* getFocusView() const { return pFocusView; }

    // The window drawn in (a WindowRef).
    void* getSystemWindow() const { return pSystemWindow; }
    void setSystemWindow(void* window) { pSystemWindow = window; }
    VSTGUIEditorInterface* getFrameEditor() const { return pEditor; }
    bool getSize(CRect* pSize) const;
    bool setSize(long width, long height);
    bool getPosition(long& x, long& y) const;
    bool setPosition(long x, long y);

    // A context for drawing on the frame's window; the caller forgets it.
    CDrawContext* createDrawContext();

protected:
    void* pSystemWindow;
    VSTGUIEditorInterface* pEditor;
    std::vector<CView*> views;
    CView* pEditView = nullptr;
    CView* pFocusView = nullptr;
    CView* pMouseDownView = nullptr;
    bool bFirstDraw = false;
};

//-----------------------------------------------------------------------------------------------
// A file selector dialog. There is no screen here: every run answers as a cancelled dialog.
struct VstFileSelect;
class CFileSelector {
public:
    // ptr: the effect the selector is run for.
    explicit CFileSelector(void* ptr);
    virtual ~CFileSelector();
    // Answers 0 (cancelled) and leaves the request's answer fields alone.
    long run(VstFileSelect* vstFileSelect);

protected:
    void* ptr;
    VstFileSelect* vstFileSelect = nullptr;
};
