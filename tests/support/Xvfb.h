// An X server of the test's own: Xvfb on a free display (it picks one and tells it through
// -displayfd), stopped and waited for when the object goes. And a client connection that plays
// the user: the pointer through XTest, window lookups and screenshots (XGetImage).
//
// A missing Xvfb or XTest is a failure, not a skip: CI installs both (setup.sh --deps).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Xlib's own names, without its macros (None, Bool) that clash with GoogleTest's.
typedef struct _XDisplay Display;

namespace quillfen::test {

using XWindowId = unsigned long;

class Xvfb {
public:
    // Starts the server; ok() tells whether it came up, error() why not.
    Xvfb();
    // Stops the server and waits for it.
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return !mDisplay.empty(); }
    const std::string& error() const { return mError; }
    // ":N"
    const std::string& display() const { return mDisplay; }
    // Ends the server now (a server that goes away under a client).
    void kill();

private:
    pid_t mPid = -1;
    std::string mDisplay, mError;
};

// 0xRRGGBB pixels, row by row.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    bool operator==(const Picture&) const = default;
};

// A PNG file (as `quillfen editor` writes it) as a picture; empty when it cannot be read.
Picture readPNG(const std::string& path);
// The first position where two pictures differ, as text ("" when they are equal).
std::string firstDifference(const Picture& a, const Picture& b);

class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    Display* display() const { return mDisplay; }
    bool hasXTest() const { return mXTest; }
    XWindowId root() const;

    // A plain window for a host to embed into, mapped.
    XWindowId makeWindow(int width, int height, XWindowId parent = 0);
    std::vector<XWindowId> children(XWindowId window) const;
    // The first window below root (depth first) whose WM_NAME is name, or 0.
    XWindowId findNamed(const std::string& name, XWindowId from = 0) const;
    // The window's origin on the root window.
    void origin(XWindowId window, int& x, int& y) const;
    // Whether the window is shown (mapped, as are all its ancestors) at width × height.
    bool shownAt(XWindowId window, int width, int height) const;
    Picture screenshot(XWindowId window, int x, int y, int width, int height) const;

    // The pointer, through XTest, in root coordinates.
    void moveTo(int x, int y);
    void press(int button = 1);
    void release(int button = 1);
    // Press at (x1, y1), move to (x2, y2) a pixel at a time, release there.
    void drag(int x1, int y1, int x2, int y2);
    void sync();

private:
    Display* mDisplay = nullptr;
    bool mXTest = false;
};

} // namespace quillfen::test
