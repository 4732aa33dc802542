/*
 * Starts a private Xvfb server and drives it as a user would. The constructor forks Xvfb with
 * -displayfd aimed at a pipe and reads back the display number it picks. kill() and the destructor
 * stop and reap that child. XClient connects to the display, creates and finds windows, captures
 * them as Pictures and fakes pointer input through XTest. readPNG and firstDifference let a test
 * compare such a capture with a PNG file.
 */
#include "support/Xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quillfen::test {

Xvfb::Xvfb() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        mError = "pipe: " + std::string(std::strerror(errno));
        return;
    }
    // The parent's pid is taken before fork. If the test dies before the child's prctl takes
    // effect, no death signal ever comes, so the child checks its parent instead.
    const pid_t test = getpid();
    mPid = fork();
    if (mPid == 0) {
        // The server ends with the test's process, however that ends (a test that dies must
        // not leave it running), and holds none of the process's output: a test runner waits
        // for that to close.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != test) _exit(127);
        dup2(fds[1], 3); // -displayfd 3; dup2 clears close-on-exec
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, 1);
        dup2(null, 2);
        // -noreset keeps the server from resetting when its last client disconnects, so a test can
        // reconnect.
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes its write end, so read sees end of file once the child's copies close:
    // either exec failed and _exit closed them, or the server exited.
    close(fds[1]);
    if (mPid < 0) {
        close(fds[0]);
        mError = "fork: " + std::string(std::strerror(errno));
        return;
    }
    std::string number;
    // Each poll waits up to 10 seconds for the next byte, and a newline or end of file also ends
    // the loop. For example, the server writing "1\n" gives number "1" and display ":1".
    pollfd wait{fds[0], POLLIN, 0};
    char c;
    while (poll(&wait, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    // An empty number means exec failed, the server died or it stayed silent for 10 seconds;
    // kill() still reaps any child.
    if (number.empty()) {
        mError = "Xvfb did not start (Debian package xvfb)";
        kill();
        return;
    }
    mDisplay = ":" + number;
}

Xvfb::~Xvfb() {
    kill();
}

void Xvfb::kill() {
    // mPid is -1 after a failed fork or an earlier kill(), so the destructor after an explicit
    // kill() does nothing.
    if (mPid <= 0) return;
    ::kill(mPid, SIGTERM);
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the child is always reaped and never left
    // as a zombie.
    while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
    }
    mPid = -1;
}

Picture readPNG(const std::string& path) {
    Picture picture;
    // Cairo reports a failed load through an error surface's status rather than a null pointer.
    // That surface still has to be destroyed, and the Picture stays 0x0 and empty.
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        picture.width = cairo_image_surface_get_width(image);
        picture.height = cairo_image_surface_get_height(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                uint32_t p;
                // memcpy avoids an unaligned read, and rows are stride bytes apart, which can
                // exceed width × 4. The mask drops the top byte (alpha or unused) of cairo's
                // native-endian 32-bit pixel.
                std::memcpy(&p, data + ptrdiff_t(y) * stride + ptrdiff_t(x) * 4, 4);
                picture.pixels.push_back(p & 0xffffff);
            }
    }
    cairo_surface_destroy(image);
    return picture;
}

std::string firstDifference(const Picture& a, const Picture& b) {
    // Sizes are compared first because at() indexes with a's width, which is valid for b only when
    // the sizes match.
    if (a.width != b.width || a.height != b.height)
        return "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y)) {
                char text[96];
                // For example, "(3, 0): ff0000 and 00ff00".
                std::snprintf(text, sizeof text, "(%d, %d): %06x and %06x", x, y, a.at(x, y),
                              b.at(x, y));
                return text;
            }
    return "";
}

XClient::XClient(const std::string& display) {
    mDisplay = XOpenDisplay(display.c_str());
    // Tests stop the server under their clients: the client's connection just ends.
    XSetIOErrorHandler([](Display*) { return 0; });
    // The exit handler needs a connection, so it is set only when the display opened.
    if (mDisplay)
        XSetIOErrorExitHandler(
            mDisplay, [](Display*, void*) {}, nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    // The short-circuit keeps XTestQueryExtension from being called on a null display.
    mXTest = mDisplay && XTestQueryExtension(mDisplay, &event, &error, &major, &minor);
}

XClient::~XClient() {
    if (mDisplay) XCloseDisplay(mDisplay);
}

Window XClient::root() const {
    return DefaultRootWindow(mDisplay);
}

Window XClient::makeWindow(int width, int height, Window parent) {
    Window window = XCreateSimpleWindow(mDisplay, parent ? parent : root(), 0, 0, unsigned(width),
                                        unsigned(height), 0, 0, 0);
    XMapWindow(mDisplay, window);
    // XSync waits until the server has created and mapped the window, so a following lookup or
    // embed sees it.
    XSync(mDisplay, False);
    return window;
}

std::vector<Window> XClient::children(Window window) const {
    Window rootReturn = 0, parent = 0, *list = nullptr;
    unsigned count = 0;
    std::vector<Window> found;
    if (XQueryTree(mDisplay, window, &rootReturn, &parent, &list, &count)) {
        found.assign(list, list + count);
        // XQueryTree can leave list null when there are no children.
        if (list) XFree(list);
    }
    return found;
}

Window XClient::findNamed(const std::string& name, Window from) const {
    for (Window child : children(from ? from : root())) {
        char* text = nullptr;
        const bool match = XFetchName(mDisplay, child, &text) && text && name == text;
        if (text) XFree(text);
        if (match) return child;
        // Depth first: a child's whole subtree is searched before its next sibling.
        if (Window inner = findNamed(name, child)) return inner;
    }
    return 0;
}

void XClient::origin(Window window, int& x, int& y) const {
    Window child = 0;
    // Translating the window's (0, 0) into root coordinates gives its origin.
    XTranslateCoordinates(mDisplay, window, root(), 0, 0, &x, &y, &child);
}

bool XClient::shownAt(Window window, int width, int height) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(mDisplay, window, &attributes) &&
           attributes.map_state == IsViewable && attributes.width == width &&
           attributes.height == height;
}

namespace {
// The error handler takes no user data, so the code it records is kept in a file-wide variable.
int gScreenshotError = 0;
int recordScreenshotError(Display*, XErrorEvent* event) {
    gScreenshotError = event->error_code;
    return 0;
}
} // namespace

Picture XClient::screenshot(Window window, int x, int y, int width, int height) const {
    Picture picture;
    // Errors from earlier requests are flushed here, so they reach the previous handler and are
    // not taken as this capture's error.
    XSync(mDisplay, False);
    // A window not shown yet, or gone, answers GetImage with an error, which Xlib's default
    // handler makes the end of the process: the picture is empty instead, so a test that polls
    // for a window's picture goes on polling.
    gScreenshotError = 0;
    const XErrorHandler previous = XSetErrorHandler(&recordScreenshotError);
    XImage* image = nullptr;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(mDisplay, window, &attributes) && attributes.map_state == IsViewable)
        image = XGetImage(mDisplay, window, x, y, unsigned(width), unsigned(height), AllPlanes,
                          ZPixmap);
    // The second sync makes any GetImage error arrive while recordScreenshotError is still
    // installed.
    XSync(mDisplay, False);
    XSetErrorHandler(previous);
    if (image && gScreenshotError != 0) XDestroyImage(image), image = nullptr;
    if (!image) return picture;
    picture.width = width;
    picture.height = height;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            picture.pixels.push_back(uint32_t(XGetPixel(image, column, row)) & 0xffffff);
    XDestroyImage(image);
    return picture;
}

void XClient::moveTo(int x, int y) {
    // Screen -1 tells XTest to use the current screen.
    XTestFakeMotionEvent(mDisplay, -1, x, y, CurrentTime);
    XFlush(mDisplay);
}

void XClient::press(int button) {
    XTestFakeButtonEvent(mDisplay, unsigned(button), True, CurrentTime);
    XFlush(mDisplay);
}

void XClient::release(int button) {
    XTestFakeButtonEvent(mDisplay, unsigned(button), False, CurrentTime);
    XFlush(mDisplay);
}

void XClient::drag(int x1, int y1, int x2, int y2) {
    moveTo(x1, y1);
    press();
    // Steps follow the longer axis and are at least 1. From (0, 0) to (10, 4) there are 10 steps,
    // and step 5 lands at (5, 2), since integer division truncates.
    const int steps = std::max({std::abs(x2 - x1), std::abs(y2 - y1), 1});
    for (int i = 1; i <= steps; ++i)
        moveTo(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps);
    release();
    // The sync returns only after the server has processed the whole drag.
    sync();
}

void XClient::sync() {
    XSync(mDisplay, False);
}

} // namespace quillfen::test
