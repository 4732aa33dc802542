// The scripted mouse device and the modifier keys.
#include "platform/carbon/CarbonInternal.h"

#include <deque>

namespace {

// One process-wide mouse. Queued steps in path are read first-in first-out by GetGlobalMouse.
// current is the last step read. source is asked only when path is empty. Every field is read and
// written under mutex.
struct MouseDevice {
    std::mutex mutex;
    std::deque<CarbonMouseStep> path;
    CarbonMouseStep current{};
    CarbonMouseSourceProc source = nullptr;
    void* sourceRefCon = nullptr;
};

// A function-local static, so the device is built on the first call from any function here.
MouseDevice& device() {
    static MouseDevice mouse;
    return mouse;
}

// Returns a copy taken under the lock, so buttons and modifiers come from the same step. It never
// advances path.
CarbonMouseStep currentState() {
    MouseDevice& mouse = device();
    std::lock_guard lock(mouse.mutex);
    return mouse.current;
}

} // namespace

// Appends after any steps still queued. A null array is ignored, and a count of zero adds nothing.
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

// Leaves source in place, so with an empty path the next GetGlobalMouse still asks it.
void CarbonMouseReset() {
    MouseDevice& mouse = device();
    std::lock_guard lock(mouse.mutex);
    mouse.path.clear();
    mouse.current = CarbonMouseStep{};
}

void CarbonMouseSetSource(CarbonMouseSourceProc inProc, void* inRefCon) {
    MouseDevice& mouse = device();
    std::lock_guard lock(mouse.mutex);
    mouse.source = inProc;
    // The refCon is dropped with a null proc, so it is never kept without a source.
    mouse.sourceRefCon = inProc ? inRefCon : nullptr;
}

// Each call advances the device: a queued step is taken first, else the source is asked, else the
// buttons are released and where stays.
void GetGlobalMouse(Point* globalMouse) {
    MouseDevice& mouse = device();
    std::unique_lock lock(mouse.mutex);
    if (!mouse.path.empty()) {
        mouse.current = mouse.path.front();
        mouse.path.pop_front();
    } else if (mouse.source) {
        // The source may take its time (it reads a display connection): not under the lock.
        const CarbonMouseSourceProc source = mouse.source;
        void* const refCon = mouse.sourceRefCon;
        // The step starts from current, so fields the source leaves untouched keep their last
        // values.
        CarbonMouseStep state = mouse.current;
        lock.unlock();
        source(refCon, &state);
        lock.lock();
        // Anything another thread stored during the call is replaced by the source's result.
        mouse.current = state;
    } else {
        mouse.current.buttons = 0;
    }
    if (globalMouse) *globalMouse = mouse.current.where;
}

UInt32 GetCurrentEventButtonState() {
    return currentState().buttons;
}
UInt32 GetCurrentEventKeyModifiers() {
    CarbonMouseStep state = currentState();
    // The btnState bit follows only button bit 1. With buttons 1 it is set; with buttons 2 it is
    // cleared, whatever modifiers held.
    return (state.modifiers & ~UInt32(btnState)) | ((state.buttons & 1) ? UInt32(btnState) : 0);
}
