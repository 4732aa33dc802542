// Internal: the objects behind the Carbon references, shared by the Carbon sources.
#pragma once

#include "platform/carbon/Carbon.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace carbon {

// Clock readings are nanoseconds, so that timer arithmetic is exact.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
int64_t clockNow();
// Manual clock only; never moves it backwards.
void clockAdvanceTo(int64_t nanos);
// Seconds to nanoseconds; kNever for a negative (infinite) duration.
int64_t toNanos(EventTime seconds);

// Guards every event queue and the queued flag of every event.
std::mutex& queueMutex();

// Targets that handlers may be installed on. A window's target lives as long as its window; the
// dispatcher target lives for the process.
void registerTarget(EventTargetRef target);
// Removes every handler installed on the target and forgets it.
void unregisterTarget(EventTargetRef target);
bool isTargetAlive(EventTargetRef target);

// Reads a parameter straight from an event; false when absent or of another type.
bool readParameter(EventRef event, EventParamName name, EventParamType type, void* out,
                   ByteCount size);

bool isValidControl(ControlRef control);

// The live windows (CarbonWindowList.cpp): added by CreateNewWindow, removed by DisposeWindow
// (false when the window was not live); the window whose port is port, or null.
void addWindow(WindowRef window);
bool removeWindow(WindowRef window);
WindowRef windowOfPort(CGrafPtr port);

} // namespace carbon

enum class TargetKind { Dispatcher, Window };

struct OpaqueEventHandlerRef {
    EventTargetRef target;
    EventHandlerUPP proc;
    std::vector<EventTypeSpec> types;
    void* userData;
    bool removed = false;
};

struct OpaqueEventTargetRef {
    TargetKind kind;
    void* owner; // the WindowRef or ControlRef; null for the process-wide targets
    // In install order; dispatch walks it backwards.
    std::vector<std::shared_ptr<OpaqueEventHandlerRef>> handlers;
};

struct OpaqueEventRef {
    struct Parameter {
        EventParamType type;
        std::vector<UInt8> data;
    };
    std::atomic<UInt32> retainCount{1};
    UInt32 eventClass = 0;
    UInt32 eventKind = 0;
    std::map<EventParamName, Parameter> parameters;
    EventQueueRef queue = nullptr; // the queue holding it; guarded by queueMutex()
};

struct OpaqueEventQueueRef {
    struct Entry {
        EventRef event;
        EventPriority priority;
    };
    // Both guarded by queueMutex().
    std::deque<Entry> entries;
    uint64_t postCount = 0;
    std::condition_variable posted;
};

struct OpaqueEventLoopTimerRef {
    EventLoopRef loop;
    EventLoopTimerUPP proc;
    void* userData;
    int64_t nextFire; // nanoseconds; kNever when it waits for rearming
    int64_t interval; // nanoseconds; 0 for a one-shot timer
    uint64_t order;   // install order, to break ties between equal firing times
    bool firing = false;
    bool removed = false;
};

struct OpaqueEventLoopRef {
    OpaqueEventQueueRef queue;
    std::vector<EventLoopTimerRef> timers; // the loop's thread only
    ~OpaqueEventLoopRef();
};

struct OpaqueGrafPtr {
    WindowRef window;
};

struct OpaqueWindowPtr {
    OpaqueEventTargetRef target{TargetKind::Window, this, {}};
    OpaqueGrafPtr port{this};
    WindowClass windowClass = kDocumentWindowClass;
    WindowAttributes attributes = kWindowNoAttributes;
    Rect content{}; // global coordinates
    SInt16 titleBarHeight = 0;
    cairo_surface_t* surface = nullptr;
    double scale = 1.0; // surface pixels per point
    ControlRef root = nullptr;
};

struct OpaqueControlRef {
    WindowRef window = nullptr;
    ControlRef parent = nullptr;
    std::vector<ControlRef> children;
    Rect bounds{}; // window content coordinates
    UInt32 features = 0;
};
