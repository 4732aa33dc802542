#include "platform/carbon/x11/CarbonX11Window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace carbon::x11 {
namespace {

// Protocol errors are caught only around the calls that can make them (a host's window id that
// names nothing, a window the host destroyed first). Xlib's error handler is process-wide: it
// is put back at once, so a host's own handler sees its own errors.
int gTrappedError = 0;

int trapError(Display*, XErrorEvent* event) {
    gTrappedError = event->error_code;
    return 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : mDisplay(display) {
        XSync(mDisplay, False);
        gTrappedError = 0;
        mPrevious = XSetErrorHandler(&trapError);
    }
    ~ErrorTrap() { finish(); }
    // The error code of the first failed request since the trap was set; 0 for none.
    int finish() {
        if (mPrevious) {
            XSync(mDisplay, False);
            XSetErrorHandler(mPrevious);
            mPrevious = nullptr;
        }
        return gTrappedError;
    }

private:
    Display* mDisplay;
    XErrorHandler mPrevious = nullptr;
};

// Xlib's I/O error handler is process-wide too, and the default one ends the process. Ours is
// put in front of whatever handler the process has: for our own connections it returns (the
// connection's exit handler then marks the face lost), for any other it calls the handler
// that was there. Outside the traps above, a protocol error on one of our own connections is
// a window of ours that another client destroyed between two of our requests (its
// DestroyNotify follows): ours ignores it where the default handler would end the process;
// errors on other connections go to the handler that was there.
std::mutex gConnectionsMutex;
std::set<Display*> gConnections;
XIOErrorHandler gPreviousIOHandler = nullptr;
XErrorHandler gPreviousErrorHandler = nullptr;

bool isOurs(Display* display) {
    std::lock_guard lock(gConnectionsMutex);
    return gConnections.count(display) != 0;
}

int onIOError(Display* display) {
    if (isOurs(display)) return 0;
    return gPreviousIOHandler ? gPreviousIOHandler(display) : 0;
}

int onError(Display* display, XErrorEvent* event) {
    if (isOurs(display)) return 0;
    return gPreviousErrorHandler ? gPreviousErrorHandler(display, event) : 0;
}

void addConnection(Display* display) {
    std::lock_guard lock(gConnectionsMutex);
    static const bool installed = [] {
        gPreviousIOHandler = XSetIOErrorHandler(&onIOError);
        gPreviousErrorHandler = XSetErrorHandler(&onError);
        return true;
    }();
    (void)installed;
    gConnections.insert(display);
}

void removeConnection(Display* display) {
    std::lock_guard lock(gConnectionsMutex);
    gConnections.erase(display);
}

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
    bool empty() const { return right <= left || bottom <= top; }
    void add(const Box& other) {
        if (other.empty()) return;
        if (empty()) {
            *this = other;
            return;
        }
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
    }
};

} // namespace

struct CarbonX11Window::State {
    WindowRef window = nullptr;
    Display* display = nullptr;
    ::Window xwindow = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    Atom deleteWindow = 0;
    bool lost = false;
    bool closeRequested = false;

    // What the X11 window shows: a copy of the surface as last copied, to find what changed.
    std::vector<uint32_t> shown;
    int shownWidth = 0, shownHeight = 0;
    Box exposed;
    bool drawPending = false;
    int pendingWidth = -1, pendingHeight = -1;
    int hostUnits = 1;                 // see Options
    int fullWidth = 0, fullHeight = 0; // the window's own size (pixels)

    // The pointer as the face last heard of it (`where` in global coordinates), and whether a
    // press is under way: from the press until every button that came with it is let go.
    bool tracking = false;
    bool destroyed = false;
    CarbonMouseStep mouse{};

    // An X11 window position (pixels) as a global point: a window with a backing scale shows
    // that many pixels per point.
    Point global(int x, int y) const {
        Rect content{};
        GetWindowBounds(window, kWindowContentRgn, &content);
        const double scale = HIWindowGetBackingScaleFactor(window);
        return Point{SInt16(content.top + int(std::floor(y / scale))),
                     SInt16(content.left + int(std::floor(x / scale)))};
    }

    static UInt32 modifiers(unsigned int state) {
        // VSTGUI's "control" modifier (reset to the default value) is the Command key on the
        // Mac and the Control key elsewhere.
        UInt32 keys = 0;
        if (state & ShiftMask) keys |= shiftKey;
        if (state & ControlMask) keys |= cmdKey;
        if (state & Mod1Mask) keys |= optionKey;
        return keys;
    }

    static UInt32 buttonBit(unsigned int button) {
        switch (button) {
        case Button1:
            return 1;
        case Button3:
            return 2;
        case Button2:
            return 4;
        default:
            return 0; // the wheel (4 and 5) and the rest
        }
    }

    // The Carbon buttons held in an X11 pointer state mask.
    static UInt32 buttonsHeld(unsigned int state) {
        return ((state & Button1Mask) ? 1u : 0u) | ((state & Button3Mask) ? 2u : 0u) |
               ((state & Button2Mask) ? 4u : 0u);
    }

    void sendWindowEvent(UInt32 kind) {
        EventRef event = nullptr;
        if (CreateEvent(nullptr, kEventClassWindow, kind, GetCurrentEventTime(),
                        kEventAttributeNone, &event) != noErr)
            return;
        // The parameter is the window reference itself.
        SetEventParameter(event, kEventParamDirectObject, typeWindowRef,
                          sizeof(WindowRef), // NOLINT
                          &window);
        SendEventToEventTarget(event, GetWindowEventTarget(window));
        ReleaseEvent(event);
    }

    // A mouse event to the window, at the pointer, with the buttons held and the modifier keys.
    void sendMouseEvent(UInt32 kind, SInt32 wheelDelta = 0) {
        if (!IsValidWindowPtr(window)) return;
        EventRef event = nullptr;
        if (CreateEvent(nullptr, kEventClassMouse, kind, GetCurrentEventTime(), kEventAttributeNone,
                        &event) != noErr)
            return;
        SetEventParameter(event, kEventParamMouseLocation, typeQDPoint, sizeof mouse.where,
                          &mouse.where);
        SetEventParameter(event, kEventParamMouseChord, typeUInt32, sizeof mouse.buttons,
                          &mouse.buttons);
        SetEventParameter(event, kEventParamKeyModifiers, typeUInt32, sizeof mouse.modifiers,
                          &mouse.modifiers);
        if (kind == kEventMouseWheelMoved)
            SetEventParameter(event, kEventParamMouseWheelDelta, typeSInt32, sizeof wheelDelta,
                              &wheelDelta);
        SendEventToEventTarget(event, GetWindowEventTarget(window));
        ReleaseEvent(event);
    }

    // One X11 event.
    void handle(const XEvent& e) {
        switch (e.type) {
        case Expose:
            exposed.add(Box{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                            e.xexpose.y + e.xexpose.height});
            if (e.xexpose.count == 0) drawPending = true;
            break;
        case ConfigureNotify:
            if (e.xconfigure.window == xwindow) {
                if (hostUnits > 1) {
                    // The host took its units for pixels: the window stays as large as it is.
                    if (e.xconfigure.width != fullWidth || e.xconfigure.height != fullHeight)
                        XResizeWindow(display, xwindow, unsigned(fullWidth), unsigned(fullHeight));
                    break;
                }
                pendingWidth = e.xconfigure.width;
                pendingHeight = e.xconfigure.height;
            }
            break;
        case DestroyNotify:
            if (e.xdestroywindow.window == xwindow) {
                destroyed = true;
                if (tracking) letGo(0);
            }
            break;
        case MotionNotify:
            mouse.where = global(e.xmotion.x, e.xmotion.y);
            mouse.modifiers = modifiers(e.xmotion.state);
            // A move without the buttons of the press: their release went elsewhere.
            if (tracking && !(buttonsHeld(e.xmotion.state) & mouse.buttons))
                letGo(0);
            else
                sendMouseEvent(tracking ? kEventMouseDragged : kEventMouseMoved);
            break;
        case ButtonPress: {
            mouse.where = global(e.xbutton.x, e.xbutton.y);
            mouse.modifiers = modifiers(e.xbutton.state);
            if (e.xbutton.button == Button4 || e.xbutton.button == Button5) {
                sendMouseEvent(kEventMouseWheelMoved, e.xbutton.button == Button4 ? 1 : -1);
                break;
            }
            const UInt32 bit = buttonBit(e.xbutton.button);
            if (!bit) break;
            if (tracking) {
                mouse.buttons |= bit;
                sendMouseEvent(kEventMouseDragged);
            } else {
                mouse.buttons = bit;
                press();
            }
            break;
        }
        case ButtonRelease: {
            const UInt32 bit = buttonBit(e.xbutton.button);
            if (!tracking || !(mouse.buttons & bit)) break;
            // A release away from the last position moves there first, with the button still
            // down, so that the view takes the value under the release point.
            const Point at = global(e.xbutton.x, e.xbutton.y);
            if (at.h != mouse.where.h || at.v != mouse.where.v) {
                mouse.where = at;
                sendMouseEvent(kEventMouseDragged);
            }
            letGo(mouse.buttons & ~bit);
            break;
        }
        case LeaveNotify:
            if (!tracking && e.xcrossing.mode == NotifyNormal) sendMouseEvent(kEventMouseExited);
            break;
        case ClientMessage:
            if (e.xclient.format == 32 && Atom(e.xclient.data.l[0]) == deleteWindow)
                closeRequested = true;
            break;
        default:
            break;
        }
    }

    // A press in the content: the click event. From now until the release the pointer is the
    // Carbon mouse (its first read gives the press itself), so that a view asking whether the
    // button is still down hears that it is; the moves and the release come as events.
    void press() {
        tracking = true;
        CarbonMouseReset();
        CarbonMouseQueuePath(1, &mouse);
        CarbonMouseSetSource(&State::readMouse, this);
        sendWindowEvent(kEventWindowClickContentRgn);
    }

    // Some buttons of the press are let go: a release event with those still held; with none
    // left the press is over.
    void letGo(UInt32 stillHeld) {
        mouse.buttons = stillHeld;
        sendMouseEvent(kEventMouseUp);
        if (stillHeld) return;
        tracking = false;
        CarbonMouseSetSource(nullptr, nullptr);
        CarbonMouseReset();
    }

    // The mouse source while a press is under way: the pointer as last heard of; never waits.
    static void readMouse(void* refCon, CarbonMouseStep* state) {
        *state = static_cast<State*>(refCon)->mouse;
    }

    // While a press is under way: whether the server still holds its buttons. A release can
    // go elsewhere (the window unmapped or destroyed mid-drag, the pointer grabbed by another
    // client); the press then ends where the pointer was last seen.
    void checkPress() {
        if (!tracking || lost) return;
        ::Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int state = 0;
        if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy,
                           &state))
            return;
        if (buttonsHeld(state) & mouse.buttons) return;
        // The release may be among the events that came before the answer.
        while (!lost && tracking && XPending(display) > 0) {
            XEvent next;
            XNextEvent(display, &next);
            handle(next);
        }
        if (tracking) letGo(0);
    }

    void applyPending() {
        if (pendingWidth >= 0) {
            Rect content{};
            GetWindowBounds(window, kWindowContentRgn, &content);
            const double scale = HIWindowGetBackingScaleFactor(window);
            const int w = int(std::lround(pendingWidth / scale));
            const int h = int(std::lround(pendingHeight / scale));
            if (w != content.right - content.left || h != content.bottom - content.top) {
                SizeWindow(window, SInt16(w), SInt16(h), false);
                drawPending = true;
            }
            pendingWidth = pendingHeight = -1;
        }
        if (drawPending) {
            drawPending = false;
            sendWindowEvent(kEventWindowDrawContent);
        }
    }

    void show() {
        if (lost || destroyed) return;
        cairo_surface_t* surface = GetHeadlessWindowSurface(window);
        if (!surface) return;
        cairo_surface_flush(surface);
        auto* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const int w = cairo_image_surface_get_width(surface);
        const int h = cairo_image_surface_get_height(surface);
        if (!data || w <= 0 || h <= 0) return;
        if (w != shownWidth || h != shownHeight) {
            shownWidth = w;
            shownHeight = h;
            shown.assign(size_t(w) * size_t(h), 0);
            exposed.add(Box{0, 0, w, h});
        }
        // What changed: the bounding box of the rows and columns that differ.
        Box changed = exposed;
        exposed = Box{};
        for (int y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + ptrdiff_t(y) * stride);
            const uint32_t* was = shown.data() + size_t(y) * size_t(w);
            if (std::memcmp(row, was, size_t(w) * 4) == 0) continue;
            int first = 0, last = w - 1;
            while (row[first] == was[first])
                ++first;
            while (row[last] == was[last])
                --last;
            changed.add(Box{first, y, last + 1, y + 1});
        }
        changed.right = std::min(changed.right, w);
        changed.bottom = std::min(changed.bottom, h);
        if (changed.empty()) return;
        for (int y = changed.top; y < changed.bottom; ++y)
            std::memcpy(shown.data() + size_t(y) * size_t(w) + size_t(changed.left),
                        data + ptrdiff_t(y) * stride + ptrdiff_t(changed.left) * 4,
                        size_t(changed.right - changed.left) * 4);

        // The image describes the surface's memory as it is; only the box is sent.
        XImage* image =
            XCreateImage(display, visual, unsigned(depth), ZPixmap, 0,
                         reinterpret_cast<char*>(data), unsigned(w), unsigned(h), 32, stride);
        if (!image) return;
        image->byte_order = LSBFirst; // cairo's ARGB32 is native 32-bit words
        XPutImage(display, xwindow, gc, image, changed.left, changed.top, changed.left, changed.top,
                  unsigned(changed.right - changed.left), unsigned(changed.bottom - changed.top));
        image->data = nullptr; // the surface's memory stays the surface's
        XDestroyImage(image);
        XFlush(display);
    }
};

double desktopScale(const std::string& name) {
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display) return 1.0;
    double scale = 1.0;
    // The resources as the desktop set them on the root window: "Xft.dpi:\t192" lines.
    if (const char* resources = XResourceManagerString(display)) {
        const std::string text = resources;
        const std::string key = "Xft.dpi:";
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
            if (at != 0 && text[at - 1] != '\n') continue;
            const double dpi = std::atof(text.c_str() + at + key.size());
            if (dpi > 0) scale = dpi / 96.0;
            break;
        }
    }
    XCloseDisplay(display);
    return scale;
}

std::unique_ptr<CarbonX11Window> CarbonX11Window::open(WindowRef window, const Options& options,
                                                       std::string& error) {
    if (!IsValidWindowPtr(window)) {
        error = "no Carbon window to show";
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->window = window;
    const char* name = options.display.empty() ? nullptr : options.display.c_str();
    state->display = XOpenDisplay(name);
    if (!state->display) {
        const char* shown = name ? name : XDisplayName(nullptr);
        error = shown && *shown ? std::string("cannot open X display ") + shown
                                : std::string("no X display: DISPLAY is not set");
        return nullptr;
    }
    Display* display = state->display;
    // A server that goes away marks the face lost instead of ending the process.
    XSetIOErrorExitHandler(
        display, [](Display*, void* data) { static_cast<State*>(data)->lost = true; }, state.get());
    addConnection(display);
    std::unique_ptr<CarbonX11Window> face(new CarbonX11Window(std::move(state)));
    State& s = *face->mState;

    // As many pixels as the content surface has (the points times the backing scale).
    cairo_surface_t* content = GetHeadlessWindowSurface(window);
    const unsigned w = unsigned(std::max(1, cairo_image_surface_get_width(content)));
    const unsigned h = unsigned(std::max(1, cairo_image_surface_get_height(content)));
    const ::Window parent = options.parent ? ::Window(options.parent) : DefaultRootWindow(display);

    ErrorTrap trap(display);
    XWindowAttributes parentAttributes{};
    if (!XGetWindowAttributes(display, parent, &parentAttributes) || trap.finish()) {
        error = "the parent window " + std::to_string(options.parent) + " does not exist";
        return nullptr;
    }
    XVisualInfo want{};
    want.visualid = XVisualIDFromVisual(parentAttributes.visual);
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &want, &count);
    const bool trueColor = info && count > 0 && info->c_class == TrueColor &&
                           (info->depth == 24 || info->depth == 32) && info->red_mask == 0xff0000 &&
                           info->green_mask == 0xff00 && info->blue_mask == 0xff;
    if (info) XFree(info);
    if (!trueColor) {
        error = "the X display has no 24-bit TrueColor visual for the window";
        return nullptr;
    }
    s.visual = parentAttributes.visual;
    s.depth = parentAttributes.depth;

    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    attributes.border_pixel = 0;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            LeaveWindowMask | StructureNotifyMask;
    ErrorTrap createTrap(display);
    s.xwindow =
        XCreateWindow(display, parent, 0, 0, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    if (createTrap.finish() || !s.xwindow) {
        s.xwindow = 0;
        error = "the X server refused the window";
        return nullptr;
    }
    s.gc = XCreateGC(display, s.xwindow, 0, nullptr);

    // The size the content wants, for a window manager or an embedding host (in its units).
    s.hostUnits = std::max(1, options.hostUnits);
    s.fullWidth = int(w);
    s.fullHeight = int(h);
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
        const int units = s.hostUnits;
        hints->flags = PMinSize | PMaxSize | PBaseSize;
        hints->min_width = hints->max_width = hints->base_width = (int(w) + units - 1) / units;
        hints->min_height = hints->max_height = hints->base_height = (int(h) + units - 1) / units;
        XSetWMNormalHints(display, s.xwindow, hints);
        XFree(hints);
    }
    if (!options.parent) {
        XStoreName(display, s.xwindow, options.title.c_str());
        s.deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display, s.xwindow, &s.deleteWindow, 1);
    }
    XMapWindow(display, s.xwindow);
    XFlush(display);
    return face;
}

CarbonX11Window::CarbonX11Window(std::unique_ptr<State> state) : mState(std::move(state)) {}

CarbonX11Window::~CarbonX11Window() {
    State& s = *mState;
    if (s.tracking) {
        CarbonMouseSetSource(nullptr, nullptr);
        CarbonMouseReset();
    }
    if (!s.lost) {
        // The host may have destroyed its window, and ours with it, already.
        ErrorTrap trap(s.display);
        if (s.gc) XFreeGC(s.display, s.gc);
        if (s.xwindow && !s.destroyed) XDestroyWindow(s.display, s.xwindow);
        trap.finish();
    } else if (s.gc) {
        // Nothing reaches a lost server; the GC's memory on our side is freed all the same.
        XFreeGC(s.display, s.gc);
    }
    XCloseDisplay(s.display);
    removeConnection(s.display);
}

unsigned long CarbonX11Window::xid() const {
    return mState->xwindow;
}

int CarbonX11Window::connection() const {
    return mState->lost ? -1 : ConnectionNumber(mState->display);
}

void CarbonX11Window::processEvents() {
    State& s = *mState;
    while (!s.lost && XPending(s.display) > 0) {
        XEvent event;
        XNextEvent(s.display, &event);
        s.handle(event);
    }
    s.checkPress();
    if (!s.lost && !s.destroyed && IsValidWindowPtr(s.window)) s.applyPending();
}

void CarbonX11Window::show() {
    mState->show();
}

bool CarbonX11Window::closeRequested() const {
    return mState->closeRequested;
}

bool CarbonX11Window::lost() const {
    return mState->lost;
}

bool CarbonX11Window::destroyed() const {
    return mState->destroyed;
}

} // namespace carbon::x11
