// The X11 face of a Carbon window, on an Xvfb of the test's own: what the X11 window shows,
// X11 input as Carbon events, embedding, closing, and a server that goes away.
#include "platform/carbon/x11/CarbonX11Window.h"
#include "support/Xvfb.h"

#include <cairo.h>
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

namespace {

using carbon::x11::CarbonX11Window;
using quillfen::test::Picture;
using quillfen::test::XClient;
using quillfen::test::Xvfb;

constexpr int kWidth = 60, kHeight = 40;

// Serves the face until done() or two seconds pass.
bool pumpUntil(CarbonX11Window& face, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        face.processEvents();
        face.show();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void fill(WindowRef window, int x, int y, int w, int h, double r, double g, double b) {
    cairo_t* cr = cairo_create(GetHeadlessWindowSurface(window));
    cairo_set_source_rgb(cr, r, g, b);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_destroy(cr);
}

Picture surfacePicture(WindowRef window) {
    cairo_surface_t* surface = GetHeadlessWindowSurface(window);
    cairo_surface_flush(surface);
    Picture picture;
    picture.width = cairo_image_surface_get_width(surface);
    picture.height = cairo_image_surface_get_height(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.pixels.push_back(
                reinterpret_cast<const uint32_t*>(data + ptrdiff_t(y) * stride)[x] & 0xffffff);
    return picture;
}

class CarbonX11WindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error();
        client = std::make_unique<XClient>(server.display());
        ASSERT_TRUE(client->display());
        ASSERT_TRUE(client->hasXTest()) << "the X server has no XTest";
        // Content at global (0, 22), below a title bar, so that positions must be translated.
        ASSERT_EQ(CreateHeadlessWindow(kWidth, kHeight, kWindowCompositingAttribute, &window),
                  noErr);
    }
    void TearDown() override {
        face.reset();
        if (window) DisposeWindow(window);
        CarbonMouseReset();
    }

    void openFace(unsigned long parent = 0) {
        CarbonX11Window::Options options;
        options.display = server.display();
        options.parent = parent;
        options.title = "carbon-x11-test";
        std::string error;
        face = CarbonX11Window::open(window, options, error);
        ASSERT_TRUE(face) << error;
        // Mapped and shown once.
        ASSERT_TRUE(pumpUntil(*face, [&] { return screen() == surfacePicture(window); }));
    }

    Picture screen() const { return client->screenshot(face->xid(), 0, 0, kWidth, kHeight); }

    // Root coordinates of a point of the X11 window.
    void rootPoint(int x, int y, int& rx, int& ry) const {
        client->origin(face->xid(), rx, ry);
        rx += x;
        ry += y;
    }

    Xvfb server;
    std::unique_ptr<XClient> client;
    WindowRef window = nullptr;
    std::unique_ptr<CarbonX11Window> face;
};

TEST_F(CarbonX11WindowTest, ShowsTheSurfaceAndCopiesOnlyWhatChanged) {
    fill(window, 5, 5, 20, 10, 0.2, 0.4, 0.6);
    openFace();
    EXPECT_EQ(screen(), surfacePicture(window));

    // Paint on the X11 window behind the face's back, then change another part of the surface:
    // only the changed part is copied, so the foreign paint stays.
    Display* d = client->display();
    GC gc = XCreateGC(d, face->xid(), 0, nullptr);
    XSetForeground(d, gc, 0xff00ff);
    XFillRectangle(d, face->xid(), gc, 40, 25, 10, 10);
    XFreeGC(d, gc);
    client->sync();
    fill(window, 2, 30, 8, 6, 1, 0, 0);
    face->show();
    // The face's copy and our screenshot travel on two connections: wait until the server has
    // drawn it (without handling events, which could repaint the foreign paint).
    Picture shown = screen();
    for (int i = 0; i < 1000 && shown.at(5, 32) != 0xff0000u; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        shown = screen();
    }
    EXPECT_EQ(shown.at(5, 32), 0xff0000u);
    EXPECT_EQ(shown.at(45, 30), 0xff00ffu);
    EXPECT_EQ(shown.at(10, 10), surfacePicture(window).at(10, 10));
}

// A handler that records what reaches the window: the click (with the mouse as a view reads it
// then) and the mouse events (with their own parameters). It returns at once, as a view must.
struct Recorder {
    struct Heard {
        UInt32 kind; // kEventWindowClickContentRgn, or a kEventClassMouse kind
        Point where;
        UInt32 buttons, modifiers;
        SInt32 wheel = 0;
    };
    std::vector<Heard> heard;
    EventHandlerRef handler = nullptr;

    explicit Recorder(WindowRef window) {
        const EventTypeSpec types[] = {{kEventClassWindow, kEventWindowClickContentRgn},
                                       {kEventClassMouse, kEventMouseDragged},
                                       {kEventClassMouse, kEventMouseMoved},
                                       {kEventClassMouse, kEventMouseUp},
                                       {kEventClassMouse, kEventMouseWheelMoved},
                                       {kEventClassMouse, kEventMouseExited}};
        EXPECT_EQ(InstallEventHandler(GetWindowEventTarget(window), &Recorder::handle,
                                      std::size(types), types, this, &handler),
                  noErr);
    }
    ~Recorder() { RemoveEventHandler(handler); }

    static OSStatus handle(EventHandlerCallRef, EventRef event, void* data) {
        auto* self = static_cast<Recorder*>(data);
        Heard h{GetEventKind(event), {}, 0, 0};
        if (GetEventClass(event) == kEventClassWindow) {
            GetGlobalMouse(&h.where);
            h.buttons = GetCurrentEventButtonState();
            h.modifiers = GetCurrentEventKeyModifiers() & ~UInt32(btnState);
        } else {
            GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof h.where,
                              nullptr, &h.where);
            GetEventParameter(event, kEventParamMouseChord, typeUInt32, nullptr, sizeof h.buttons,
                              nullptr, &h.buttons);
            GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr,
                              sizeof h.modifiers, nullptr, &h.modifiers);
            GetEventParameter(event, kEventParamMouseWheelDelta, typeSInt32, nullptr,
                              sizeof h.wheel, nullptr, &h.wheel);
        }
        self->heard.push_back(h);
        return eventNotHandledErr;
    }
    bool heardRelease() const {
        return std::any_of(heard.begin(), heard.end(),
                           [](const Heard& h) { return h.kind == kEventMouseUp; });
    }
};

TEST_F(CarbonX11WindowTest, APressIsAClickAndItsMovesAndReleaseAreEventsOfTheirOwn) {
    openFace();
    Recorder recorder(window);
    int x1, y1, x2, y2;
    rootPoint(10, 12, x1, y1);
    rootPoint(30, 25, x2, y2);
    client->drag(x1, y1, x2, y2);
    ASSERT_TRUE(pumpUntil(*face, [&] { return recorder.heardRelease(); }));

    // The pointer moving to the press point comes first, as moves without a button.
    auto heard = recorder.heard;
    while (!heard.empty() && heard.front().kind == kEventMouseMoved)
        heard.erase(heard.begin());
    ASSERT_GE(heard.size(), 3u);
    // Window pixels become global points: the content starts at (0, 22). While the click is
    // handled, the mouse is the pointer with its button down.
    EXPECT_EQ(heard.front().kind, kEventWindowClickContentRgn);
    EXPECT_EQ(heard.front().where.h, 10);
    EXPECT_EQ(heard.front().where.v, 22 + 12);
    EXPECT_EQ(heard.front().buttons, 1u);
    for (size_t i = 1; i + 1 < heard.size(); ++i) {
        EXPECT_EQ(heard[i].kind, kEventMouseDragged) << i;
        EXPECT_EQ(heard[i].buttons, 1u) << i;
    }
    // The drag reaches the release point with the button held, then lets go there.
    const auto& held = heard[heard.size() - 2];
    EXPECT_EQ(held.where.h, 30);
    EXPECT_EQ(held.where.v, 22 + 25);
    EXPECT_EQ(heard.back().kind, kEventMouseUp);
    EXPECT_EQ(heard.back().buttons, 0u);
    EXPECT_EQ(heard.back().where.h, 30);
    // Once the press is over the pointer is not the mouse any more.
    Point after{};
    GetGlobalMouse(&after);
    EXPECT_EQ(GetCurrentEventButtonState(), 0u);

    // Without a button: moves, the wheel (up +1, down -1), and the pointer leaving.
    recorder.heard.clear();
    int inside, insideY, outside, outsideY;
    rootPoint(20, 20, inside, insideY);
    rootPoint(kWidth + 20, 20, outside, outsideY);
    client->moveTo(inside, insideY);
    client->press(4);
    client->release(4);
    client->press(5);
    client->release(5);
    client->moveTo(outside, outsideY);
    client->sync();
    ASSERT_TRUE(pumpUntil(*face, [&] {
        return !recorder.heard.empty() && recorder.heard.back().kind == kEventMouseExited;
    }));
    std::vector<std::pair<UInt32, SInt32>> kinds;
    for (const auto& h : recorder.heard)
        kinds.emplace_back(h.kind, h.wheel);
    EXPECT_EQ(kinds, (std::vector<std::pair<UInt32, SInt32>>{{kEventMouseMoved, 0},
                                                             {kEventMouseWheelMoved, 1},
                                                             {kEventMouseWheelMoved, -1},
                                                             {kEventMouseExited, 0}}));
    EXPECT_EQ(recorder.heard[1].where.h, 20);
}

// A release that never reaches the window must not leave the press open: the face finds the
// server's button up and ends the press where the pointer was last seen.
TEST_F(CarbonX11WindowTest, APressWhoseReleaseGoesElsewhereEnds) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "window destroyed mid-drag" : "window unmapped mid-drag");
        openFace();
        Recorder recorder(window);
        int x1, y1, x2, y2;
        rootPoint(10, 12, x1, y1);
        rootPoint(10, 30, x2, y2);
        client->moveTo(x1, y1);
        client->press();
        client->moveTo(x2, y2);
        client->sync();
        ASSERT_TRUE(pumpUntil(*face, [&] {
            return recorder.heard.size() >= 2 && recorder.heard.back().where.v == 22 + 30;
        }));
        EXPECT_EQ(GetCurrentEventButtonState(), 1u);
        if (destroy)
            XDestroyWindow(client->display(), face->xid());
        else
            XUnmapWindow(client->display(), face->xid());
        client->sync();
        client->release();
        client->moveTo(x1, y1);
        EXPECT_TRUE(pumpUntil(*face, [&] { return recorder.heardRelease(); }));
        EXPECT_EQ(recorder.heard.back().kind, kEventMouseUp);
        EXPECT_EQ(recorder.heard.back().where.v, 22 + 30);
        EXPECT_EQ(GetCurrentEventButtonState(), 0u);
        EXPECT_EQ(face->destroyed(), destroy);
        face.reset();
    }
}

TEST_F(CarbonX11WindowTest, ModifierKeysReachTheClick) {
    openFace();
    struct Case {
        KeySym key;
        UInt32 modifier;
    };
    // The Control key is VSTGUI's "control" modifier, the Command key of the Mac.
    for (const Case& c : {Case{XK_Shift_L, UInt32(shiftKey)}, Case{XK_Control_L, UInt32(cmdKey)},
                          Case{XK_Alt_L, UInt32(optionKey)}}) {
        Recorder recorder(window);
        int x, y;
        rootPoint(20, 20, x, y);
        Display* d = client->display();
        const KeyCode code = XKeysymToKeycode(d, c.key);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        client->drag(x, y, x, y);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        client->sync();
        ASSERT_TRUE(pumpUntil(*face, [&] { return recorder.heardRelease(); }));
        for (const auto& h : recorder.heard)
            EXPECT_EQ(h.modifiers & (shiftKey | cmdKey | optionKey), c.modifier)
                << XKeysymToString(c.key) << " event " << h.kind;
    }
}

TEST_F(CarbonX11WindowTest, ExposeRedrawsAndConfigureSetsTheBounds) {
    int draws = 0;
    const EventTypeSpec draw{kEventClassWindow, kEventWindowDrawContent};
    auto count = [](EventHandlerCallRef, EventRef, void* data) -> OSStatus {
        ++*static_cast<int*>(data);
        return noErr;
    };
    ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(window), count, 1, &draw, &draws, nullptr),
              noErr);
    openFace();
    ASSERT_TRUE(pumpUntil(*face, [&] { return draws > 0; }));

    const int before = draws;
    XResizeWindow(client->display(), face->xid(), 90, 70);
    client->sync();
    Rect content{};
    ASSERT_TRUE(pumpUntil(*face, [&] {
        GetWindowBounds(window, kWindowContentRgn, &content);
        return content.right - content.left == 90 && draws > before;
    }));
    EXPECT_EQ(content.bottom - content.top, 70);
    EXPECT_EQ(content.top, 22);
}

TEST_F(CarbonX11WindowTest, TheCloseButtonAsksToClose) {
    openFace();
    EXPECT_FALSE(face->closeRequested());
    Display* d = client->display();
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = face->xid();
    message.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    XSendEvent(d, face->xid(), False, NoEventMask, &message);
    client->sync();
    EXPECT_TRUE(pumpUntil(*face, [&] { return face->closeRequested(); }));
}

TEST_F(CarbonX11WindowTest, EmbedsInAHostWindowAndLeavesNothingBehind) {
    const auto parent = client->makeWindow(200, 100);
    for (int i = 0; i < 50; ++i) {
        CarbonX11Window::Options options;
        options.display = server.display();
        options.parent = parent;
        std::string error;
        auto child = CarbonX11Window::open(window, options, error);
        ASSERT_TRUE(child) << error;
        EXPECT_EQ(client->children(parent), std::vector<quillfen::test::XWindowId>{child->xid()});
    }
    client->sync();
    EXPECT_TRUE(client->children(parent).empty());
}

TEST_F(CarbonX11WindowTest, RefusalsAreOneLine) {
    struct Case {
        std::string display;
        unsigned long parent;
        std::string message;
    };
    const Case cases[] = {
        {":7319", 0, "cannot open X display :7319"},
        {server.display(), 0x7fffff0, "the parent window 134217712 does not exist"},
    };
    for (const Case& c : cases) {
        CarbonX11Window::Options options;
        options.display = c.display;
        options.parent = c.parent;
        std::string error;
        EXPECT_FALSE(CarbonX11Window::open(window, options, error));
        EXPECT_EQ(error, c.message);
    }
}

TEST_F(CarbonX11WindowTest, AServerThatGoesAwayEndsTheFaceNotTheProcess) {
    openFace();
    server.kill();
    face->processEvents();
    face->show();
    EXPECT_TRUE(face->lost());
    EXPECT_EQ(face->connection(), -1);
    face.reset(); // no crash, no exit
}

} // namespace
