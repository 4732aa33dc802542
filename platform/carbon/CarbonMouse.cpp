// The scripted mouse device and the modifier keys.
#include "platform/carbon/CarbonInternal.h"

#include <deque>

namespace {

struct MouseDevice {
    std::mutex mutex;
    std::deque<CarbonMouseStep> path;
    CarbonMouseStep current{};
};

MouseDevice& device() {
    static MouseDevice mouse;
    return mouse;
}

CarbonMouseStep currentState() {
    MouseDevice& mouse = device();
    std::lock_guard lock(mouse.mutex);
    return mouse.current;
}

} // namespace

void CarbonMouseQueuePath(ItemCount inCount, const CarbonMouseStep* inSteps) {
    if (!inSteps) return;
    MouseDevice& mouse = device();
    std::lock_guard lock(mouse.mutex);
    mouse.path.insert(mouse.path.end(), inSteps, inSteps + inCount);
}

ItemCount CarbonMousePendingSteps() {
    MouseDevice& mouse = device();
    std::lock_guard lock(mouse.mutex);
    return mouse.path.size();
}

void CarbonMouseReset() {
    MouseDevice& mouse = device();
    std::lock_guard lock(mouse.mutex);
    mouse.path.clear();
    mouse.current = CarbonMouseStep{};
}

void GetGlobalMouse(Point* globalMouse) {
    MouseDevice& mouse = device();
    std::lock_guard lock(mouse.mutex);
    if (mouse.path.empty()) {
        mouse.current.buttons = 0;
    } else {
        mouse.current = mouse.path.front();
        mouse.path.pop_front();
    }
    if (globalMouse) *globalMouse = mouse.current.where;
}

Boolean Button() {
    return (currentState().buttons & 1) != 0;
}
Boolean StillDown() {
    return Button();
}
UInt32 GetCurrentEventButtonState() {
    return currentState().buttons;
}
UInt32 GetCurrentButtonState() {
    return currentState().buttons;
}

UInt32 GetCurrentEventKeyModifiers() {
    CarbonMouseStep state = currentState();
    return (state.modifiers & ~UInt32(btnState)) | ((state.buttons & 1) ? UInt32(btnState) : 0);
}

UInt32 GetCurrentKeyModifiers() {
    return GetCurrentEventKeyModifiers();
}
