// The live windows, apart from their drawing: the event code asks whether a window is alive
// without bringing the surfaces (and cairo) into a binary that only renders.
#include "platform/carbon/CarbonInternal.h"

#include <set>

namespace {

std::mutex gWindowMutex;
std::set<WindowRef> gWindows;

} // namespace

namespace carbon {

void addWindow(WindowRef window) {
    std::lock_guard lock(gWindowMutex);
    gWindows.insert(window);
}

bool removeWindow(WindowRef window) {
    std::lock_guard lock(gWindowMutex);
    return gWindows.erase(window) != 0;
}

WindowRef windowOfPort(CGrafPtr port) {
    std::lock_guard lock(gWindowMutex);
    for (WindowRef window : gWindows)
        if (&window->port == port) return window;
    return nullptr;
}

} // namespace carbon

Boolean IsValidWindowPtr(WindowRef window) {
    std::lock_guard lock(gWindowMutex);
    return gWindows.count(window) != 0;
}
