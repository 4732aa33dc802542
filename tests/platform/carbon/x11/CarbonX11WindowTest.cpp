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

#include <chrono>
#include <functional>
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

// A handler that tracks the mouse as a slider does: reads it until the button is let go.
struct Tracker {
    std::vector<CarbonMouseStep> reads;
    static OSStatus handle(EventHandlerCallRef, EventRef, void* data) {
        auto* self = static_cast<Tracker*>(data);
        for (int i = 0; i < 10000; ++i) {
            Point where{};
            GetGlobalMouse(&where);
            self->reads.push_back({where, GetCurrentButtonState(), GetCurrentKeyModifiers()});
            if (!Button()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return eventNotHandledErr;
    }
};

TEST_F(CarbonX11WindowTest, APressIsAClickThatTracksThePointerUntilRelease) {
    openFace();
    Tracker tracker;
    const EventTypeSpec click{kEventClassWindow, kEventWindowClickContentRgn};
    ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(window), &Tracker::handle, 1, &click,
                                  &tracker, nullptr),
              noErr);
    int x1, y1, x2, y2;
    rootPoint(10, 12, x1, y1);
    rootPoint(30, 25, x2, y2);
    client->drag(x1, y1, x2, y2);
    ASSERT_TRUE(pumpUntil(*face, [&] { return !tracker.reads.empty(); }));

    ASSERT_GE(tracker.reads.size(), 2u);
    // Window pixels become global points: the content starts at (0, 22).
    const CarbonMouseStep& first = tracker.reads.front();
    EXPECT_EQ(first.where.h, 10);
    EXPECT_EQ(first.where.v, 22 + 12);
    EXPECT_EQ(first.buttons, 1u);
    // The mouse reaches the release point with the button still held, then lets go there.
    const CarbonMouseStep& held = tracker.reads[tracker.reads.size() - 2];
    EXPECT_EQ(held.buttons, 1u);
    EXPECT_EQ(held.where.h, 30);
    EXPECT_EQ(held.where.v, 22 + 25);
    const CarbonMouseStep& last = tracker.reads.back();
    EXPECT_EQ(last.buttons, 0u);
    EXPECT_EQ(last.where.h, 30);
    // The pointer is the mouse only while a click is being handled.
    CarbonMouseReset();
    Point after{};
    GetGlobalMouse(&after);
    EXPECT_FALSE(Button());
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
        Tracker tracker;
        const EventTypeSpec click{kEventClassWindow, kEventWindowClickContentRgn};
        EventHandlerRef handler = nullptr;
        ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(window), &Tracker::handle, 1, &click,
                                      &tracker, &handler),
                  noErr);
        int x, y;
        rootPoint(20, 20, x, y);
        Display* d = client->display();
        const KeyCode code = XKeysymToKeycode(d, c.key);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        client->drag(x, y, x, y);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        client->sync();
        ASSERT_TRUE(pumpUntil(*face, [&] { return !tracker.reads.empty(); }));
        EXPECT_EQ(tracker.reads.front().modifiers & (shiftKey | cmdKey | optionKey), c.modifier)
            << XKeysymToString(c.key);
        RemoveEventHandler(handler);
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
