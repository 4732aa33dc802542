// The drawing module's editor session: the view in a headless Carbon window, drawn with cairo.
#include "host/EditorSession.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace quillfen::host {

namespace {

// An editor session whose view lives in a window with no screen. Gestures given in the surface's
// pixels are turned into points by globalPoint and sent to the window as Carbon events, and the
// window's cairo surface is read back to test or save what the view drew.
class HeadlessEditorSession final : public EditorSession {
public:
    // Builds the session step by step. On any failure it sets error and returns null, and the
    // unique_ptr deletes the partial session so the destructor undoes only what was set up.
    static HeadlessEditorSession* open(Component view, AudioUnit unit, std::string& error,
                                       bool realClock, double scale);
    ~HeadlessEditorSession() override;
    HeadlessEditorSession(const HeadlessEditorSession&) = delete;
    HeadlessEditorSession& operator=(const HeadlessEditorSession&) = delete;

    int width() const override { return mWidth; }
    int height() const override { return mHeight; }
    WindowRef window() const override { return mWindow; }
    OSStatus click(int x, int y) override;
    OSStatus drag(int x1, int y1, int x2, int y2) override;
    OSStatus wheel(int x, int y, int notches, bool fine) override;
    OSStatus hover(int x, int y) override;
    void run(double seconds) override;
    bool drewSomething() const override;
    bool writePNG(const std::string& path) const override;

private:
    HeadlessEditorSession() = default;
    OSStatus press(const CarbonMouseStep* steps, ItemCount count);
    OSStatus mouseEvent(UInt32 kind, int x, int y, UInt32 modifiers, SInt32 wheelDelta);
    // The global point under window pixel (x, y).
    Point globalPoint(int x, int y) const;

    AudioUnitCarbonView mView = nullptr;
    WindowRef mWindow = nullptr;
    int mWidth = 0, mHeight = 0;
    double mScale = 1.0;
    bool mManualClock = false;
};

HeadlessEditorSession* HeadlessEditorSession::open(Component view, AudioUnit unit,
                                                   std::string& error, bool realClock,
                                                   double scale) {
    std::unique_ptr<HeadlessEditorSession> session(new HeadlessEditorSession);
    // True only when this session switched the clock to manual, so the destructor switches it back
    // only then. A clock that is already manual, or a request for the real clock, is left as
    // found.
    session->mManualClock = !realClock && !CarbonClockIsManual();
    if (session->mManualClock) CarbonClockSetManual(true);
    // Starts with no mouse path left over from an earlier session.
    CarbonMouseReset();
    OSStatus status = OpenAComponent(view, &session->mView);
    if (status != noErr) {
        // Cleared so the destructor does not close a view that never opened.
        session->mView = nullptr;
        error = "the view component did not open (status " + std::to_string(status) + ")";
        return nullptr;
    }
    // The window starts at 1×1 and is resized to the pane once the view has made it.
    status = CreateHeadlessWindow(1, 1, kWindowCompositingAttribute, &session->mWindow);
    if (status != noErr) {
        session->mWindow = nullptr;
        error = "no window for the view (status " + std::to_string(status) + ")";
        return nullptr;
    }
    if (CarbonWindowSetBackingScale(session->mWindow, scale) != noErr) {
        error = "the window cannot take the scale " + std::to_string(scale);
        return nullptr;
    }
    session->mScale = scale;
    // A zero size leaves the pane's size to the view; it is read back below.
    const Float32Point location{0, 0}, noSize{0, 0};
    ControlRef pane = nullptr;
    status = AudioUnitCarbonViewCreate(session->mView, unit, session->mWindow, nullptr, &location,
                                       &noSize, &pane);
    if (status != noErr || !pane) {
        error = "the view was not created (status " + std::to_string(status) + ")";
        return nullptr;
    }
    // The view sizes its pane; the window takes the pane's size, as a host's editor window does.
    Rect bounds{};
    GetControlBounds(pane, &bounds);
    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    if (width <= 0 || height <= 0) {
        error = "the view has no size";
        return nullptr;
    }
    SizeWindow(session->mWindow, SInt16(width), SInt16(height), true);
    cairo_surface_t* surface = GetHeadlessWindowSurface(session->mWindow);
    // The size comes from the surface rather than the pane, so it is in the surface's pixels.
    // click, drag, wheel and hover take coordinates in these pixels, and hover tests them against
    // this size.
    session->mWidth = cairo_image_surface_get_width(surface);
    session->mHeight = cairo_image_surface_get_height(surface);
    return session.release();
}

// Closes the view before disposing of its window. It then flushes the main queue so that events
// this session left queued are not dispatched after the view is gone.
HeadlessEditorSession::~HeadlessEditorSession() {
    if (mView) CloseComponent(mView);
    if (mWindow) DisposeWindow(mWindow);
    FlushEventQueue(GetMainEventQueue());
    CarbonMouseReset();
    if (mManualClock) CarbonClockSetManual(false);
}

// Queues steps as the mouse path and sends one content-click event to the window. Returns the
// create's status if that fails, else the send's. The path is reset afterwards either way.
OSStatus HeadlessEditorSession::press(const CarbonMouseStep* steps, ItemCount count) {
    CarbonMouseQueuePath(count, steps);
    EventRef event = nullptr;
    OSStatus status = CreateEvent(nullptr, kEventClassWindow, kEventWindowClickContentRgn,
                                  GetCurrentEventTime(), kEventAttributeNone, &event);
    if (status != noErr) return status;
    // The parameter is the window reference itself.
    SetEventParameter(event, kEventParamDirectObject, typeWindowRef, sizeof(WindowRef), // NOLINT
                      &mWindow);
    status = SendEventToEventTarget(event, GetWindowEventTarget(mWindow));
    ReleaseEvent(event);
    // Whatever the view left of the path is not for the next gesture.
    CarbonMouseReset();
    return status;
}

// Divides by the scale, flooring, and adds the content origin. For example, with scale 2, x = 5
// and content.left = 100: floor(2.5) = 2, so h = 102. Point lists the vertical coordinate first.
Point HeadlessEditorSession::globalPoint(int x, int y) const {
    Rect content{};
    GetWindowBounds(mWindow, kWindowContentRgn, &content);
    return Point{SInt16(content.top + int(std::floor(y / mScale))),
                 SInt16(content.left + int(std::floor(x / mScale)))};
}

OSStatus HeadlessEditorSession::click(int x, int y) {
    const CarbonMouseStep step{globalPoint(x, y), 1, 0};
    return press(&step, 1);
}

OSStatus HeadlessEditorSession::drag(int x1, int y1, int x2, int y2) {
    // One step per pixel of the longer distance, so that the view sees every position.
    const int steps = std::max({std::abs(x2 - x1), std::abs(y2 - y1), 1});
    std::vector<CarbonMouseStep> path;
    for (int i = 0; i <= steps; ++i)
        path.push_back({globalPoint(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps), 1, 0});
    return press(path.data(), path.size());
}

// Builds one mouse event at the converted point, with no buttons held and the given modifiers. The
// wheel delta is attached only to wheel events. Returns the create's status on failure, else the
// send's.
OSStatus HeadlessEditorSession::mouseEvent(UInt32 kind, int x, int y, UInt32 modifiers,
                                           SInt32 wheelDelta) {
    const Point where = globalPoint(x, y);
    const UInt32 chord = 0;
    EventRef event = nullptr;
    OSStatus status =
        CreateEvent(nullptr, kEventClassMouse, kind, GetCurrentEventTime(), 0, &event);
    if (status != noErr) return status;
    SetEventParameter(event, kEventParamMouseLocation, typeQDPoint, sizeof where, &where);
    SetEventParameter(event, kEventParamMouseChord, typeUInt32, sizeof chord, &chord);
    SetEventParameter(event, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
    if (kind == kEventMouseWheelMoved)
        SetEventParameter(event, kEventParamMouseWheelDelta, typeSInt32, sizeof wheelDelta,
                          &wheelDelta);
    status = SendEventToEventTarget(event, GetWindowEventTarget(mWindow));
    ReleaseEvent(event);
    return status;
}

OSStatus HeadlessEditorSession::wheel(int x, int y, int notches, bool fine) {
    // A fine scroll is sent with the shift modifier held; notches become the wheel delta
    // unchanged.
    return mouseEvent(kEventMouseWheelMoved, x, y, fine ? UInt32(shiftKey) : 0, notches);
}

OSStatus HeadlessEditorSession::hover(int x, int y) {
    // A point outside the surface sends mouse-exited at that point instead of mouse-moved.
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight)
        return mouseEvent(kEventMouseExited, x, y, 0, 0);
    return mouseEvent(kEventMouseMoved, x, y, 0, 0);
}

void HeadlessEditorSession::run(double seconds) {
    RunCurrentEventLoop(seconds);
}

// True when any pixel differs from the top-left one, so a surface of one uniform colour counts as
// nothing drawn. Flushing first makes pending cairo drawing reach the data. Rows are stepped by
// stride, which can exceed 4 × width. memcpy reads each 4-byte pixel without assuming alignment.
bool HeadlessEditorSession::drewSomething() const {
    cairo_surface_t* surface = GetHeadlessWindowSurface(mWindow);
    if (!surface) return false;
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    if (!data || w <= 0 || h <= 0) return false;
    uint32_t first;
    std::memcpy(&first, data, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t p;
            std::memcpy(&p, data + ptrdiff_t(y) * stride + ptrdiff_t(4) * x, 4);
            if (p != first) return true;
        }
    return false;
}

bool HeadlessEditorSession::writePNG(const std::string& path) const {
    // True only when the PNG was written with status noErr.
    return WriteHeadlessWindowPNG(mWindow, path.c_str()) == noErr;
}

} // namespace

} // namespace quillfen::host

// The exported C entry point through which the session is opened.
extern "C" __attribute__((visibility("default"))) quillfen::host::EditorSession*
QuillfenOpenEditorSession(Component view, AudioUnit unit, std::string& error, bool realClock,
                          double scale) {
    return quillfen::host::HeadlessEditorSession::open(view, unit, error, realClock, scale);
}
// Fails the build if the entry point's signature no longer matches OpenEditorSession.
static_assert(
    std::is_same_v<decltype(&QuillfenOpenEditorSession), quillfen::host::OpenEditorSession>);
