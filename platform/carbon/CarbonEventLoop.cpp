// The clock, event queues, event-loop runs and event-loop timers.
#include "platform/carbon/CarbonInternal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace {

// When gManualClock is set, clockNow reads gManualNanos, a nanosecond count moved only by the
// CarbonClock functions, instead of the steady clock.
std::atomic<bool> gManualClock{false};
std::atomic<int64_t> gManualNanos{0};

// The steady clock's epoch is also the epoch of the time_point runLoop waits until, so deadlines
// computed from these readings can be handed to wait_until directly.
int64_t realNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The thread that loads the system library is the main thread.
const std::thread::id gMainThread = std::this_thread::get_id();

OpaqueEventLoopRef& mainLoop() {
    // The loop flushes its queue when the process ends: the queue mutex must outlive it.
    carbon::queueMutex();
    static OpaqueEventLoopRef loop;
    return loop;
}

// gTimers holds every installed timer not yet removed, which lets RemoveEventLoopTimer reject
// stale or repeated removals; gTimerOrder hands out increasing install numbers under the same
// mutex.
std::mutex gTimerMutex;
std::set<EventLoopTimerRef> gTimers;
uint64_t gTimerOrder = 0;

bool typeMatches(EventRef event, ItemCount numTypes, const EventTypeSpec* list) {
    // An empty type list matches every event.
    if (numTypes == 0) return true;
    return std::any_of(list, list + numTypes, [&](const EventTypeSpec& t) {
        return t.eventClass == event->eventClass && t.eventKind == event->eventKind;
    });
}

// Takes the first matching event out of the queue; the caller gets the queue's reference.
EventRef takeEvent(EventQueueRef queue, ItemCount numTypes, const EventTypeSpec* list) {
    // Entries are kept highest priority first, so the first match is the highest-priority,
    // earliest-posted matching event. Clearing event->queue lets the event be posted again; the
    // caller must release the reference it receives.
    std::lock_guard lock(carbon::queueMutex());
    auto& entries = queue->entries;
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const auto& e) { return typeMatches(e.event, numTypes, list); });
    if (it == entries.end()) return nullptr;
    EventRef event = it->event;
    entries.erase(it);
    event->queue = nullptr;
    return event;
}

// No reference is taken: the pointer stays valid only while the event remains queued.
EventRef peekEvent(EventQueueRef queue, ItemCount numTypes, const EventTypeSpec* list) {
    std::lock_guard lock(carbon::queueMutex());
    for (const auto& entry : queue->entries)
        if (typeMatches(entry.event, numTypes, list)) return entry.event;
    return nullptr;
}

// The earliest armed timer of the loop that is not inside its own callback.
EventLoopTimerRef nextTimer(EventLoopRef loop) {
    EventLoopTimerRef next = nullptr;
    for (EventLoopTimerRef t : loop->timers) {
        // A timer inside its own callback is skipped, so a loop run from that callback cannot fire
        // it again; kNever marks a disarmed timer. Equal firing times go to the lower install
        // order.
        if (t->firing || t->nextFire == carbon::kNever) continue;
        if (!next || t->nextFire < next->nextFire ||
            (t->nextFire == next->nextFire && t->order < next->order))
            next = t;
    }
    return next;
}

// Only the loop's list and the object are touched here; the caller has already dropped the timer
// from gTimers.
void destroyTimer(EventLoopTimerRef timer) {
    auto& timers = timer->loop->timers;
    timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
    delete timer;
}

void fire(EventLoopTimerRef timer, int64_t now) {
    // The timer is rescheduled before its callback runs, and missed periods are skipped. Example:
    // nextFire 100, interval 30, now 200: next is 130, still not after now, so it gains ((200 -
    // 130) / 30 + 1) * 30 = 90 and becomes 220.
    if (timer->interval > 0) {
        int64_t next = timer->nextFire + timer->interval;
        if (next <= now) next += ((now - next) / timer->interval + 1) * timer->interval;
        timer->nextFire = next;
    } else {
        timer->nextFire = carbon::kNever;
    }
    // While firing is set, nextTimer ignores the timer and RemoveEventLoopTimer only marks it, so
    // the callback may remove its own timer and the deletion waits until the call returns.
    timer->firing = true;
    timer->proc(timer, timer->userData);
    timer->firing = false;
    if (timer->removed) destroyTimer(timer);
}

enum class RunEnd { TimedOut, Found };

// Serves the loop until the timeout passes or (when not dispatching) an event matching the
// types is queued. Dispatching sends every queued event to the event dispatcher target before
// timers are looked at.
RunEnd runLoop(EventLoopRef loop, EventTimeout timeout, bool dispatch, ItemCount numTypes,
               const EventTypeSpec* list) {
    // A negative timeout runs with no deadline.
    const bool forever = timeout < 0;
    const int64_t deadline =
        forever ? carbon::kNever : carbon::clockNow() + carbon::toNanos(timeout);
    auto& queue = loop->queue;
    for (;;) {
        uint64_t seenPosts;
        {
            std::lock_guard lock(carbon::queueMutex());
            // The post count is read before the queue is inspected, so an event posted after the
            // inspection changes the count and ends the wait below instead of being missed.
            seenPosts = queue.postCount;
        }
        if (dispatch) {
            // Each dispatched event is sent, the queue's reference is released, and the loop
            // restarts, so the whole queue is drained before any timer is considered.
            if (EventRef event = takeEvent(&queue, 0, nullptr)) {
                SendEventToEventTarget(event, GetEventDispatcherTarget());
                ReleaseEvent(event);
                continue;
            }
        } else if (peekEvent(&queue, numTypes, list)) {
            return RunEnd::Found;
        }

        const int64_t now = carbon::clockNow();
        EventLoopTimerRef timer = nextTimer(loop);
        // A timer fires only if it is due now and not past the deadline.
        if (timer && timer->nextFire <= now && timer->nextFire <= deadline) {
            fire(timer, now);
            continue;
        }
        // The manual clock never sleeps: with no deadline it returns at once, since waiting could
        // not pass time. Otherwise it jumps to the next timer within the deadline. Example: now 0,
        // deadline 5 s, timer at 2 s: the clock moves to 2 s, the timer fires, and the loop
        // repeats.
        if (CarbonClockIsManual()) {
            if (forever) return RunEnd::TimedOut;
            if (timer && timer->nextFire <= deadline) {
                carbon::clockAdvanceTo(timer->nextFire);
                fire(timer, timer->nextFire);
                continue;
            }
            carbon::clockAdvanceTo(deadline);
            return RunEnd::TimedOut;
        }
        if (now >= deadline) return RunEnd::TimedOut;

        // The wait ends at the earlier of the deadline and the next timer, or sooner when another
        // thread posts; with neither it waits for a post alone.
        const int64_t wake = std::min(deadline, timer ? timer->nextFire : carbon::kNever);
        std::unique_lock lock(carbon::queueMutex());
        auto postedSince = [&] { return queue.postCount != seenPosts; };
        if (wake == carbon::kNever) {
            queue.posted.wait(lock, postedSince);
        } else {
            std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(wake)};
            queue.posted.wait_until(lock, until, postedSince);
        }
    }
}

} // namespace

namespace carbon {

int64_t clockNow() {
    // The relaxed load of the flag only selects the source; the manual reading itself uses the
    // default sequentially consistent load.
    return gManualClock.load(std::memory_order_relaxed) ? gManualNanos.load() : realNanos();
}

void clockAdvanceTo(int64_t nanos) {
    int64_t current = gManualNanos.load();
    // On failure compare_exchange_weak reloads current, so the loop stops as soon as another
    // thread has stored a value at or beyond nanos; the clock never goes back.
    while (nanos > current && !gManualNanos.compare_exchange_weak(current, nanos)) {
    }
}

int64_t toNanos(EventTime seconds) {
    if (seconds < 0) return kNever;
    // Rounds to the nearest nanosecond; 1.5 seconds gives 1500000000.
    return std::llround(seconds * 1e9);
}

std::mutex& queueMutex() {
    // Built on first call, which is what mainLoop relies on for its destruction order.
    static std::mutex mutex;
    return mutex;
}

} // namespace carbon

OpaqueEventLoopRef::~OpaqueEventLoopRef() {
    {
        // Timers leave gTimers before they are deleted, so a later RemoveEventLoopTimer on one of
        // them returns paramErr instead of touching freed memory.
        std::lock_guard lock(gTimerMutex);
        for (EventLoopTimerRef t : timers)
            gTimers.erase(t);
    }
    for (EventLoopTimerRef t : timers)
        delete t;
    // Flushing releases the queue's reference to each pending event.
    FlushEventQueue(&queue);
}

EventTime GetCurrentEventTime() {
    return double(carbon::clockNow()) / 1e9;
}

UInt32 TickCount() {
    // Nanoseconds become microseconds, then sixtieths of a second: 1 s is 1000000 microseconds,
    // times 60, divided by 1000000, giving 60 ticks.
    return UInt32((carbon::clockNow() / 1000) * 60 / 1000000);
}

void CarbonClockSetManual(Boolean manual) {
    // Switching to manual starts the manual count at the current real reading, so readings do not
    // jump; turning it on again while already manual keeps the current count.
    if (manual && !gManualClock.load()) gManualNanos.store(realNanos());
    gManualClock.store(manual != 0);
}

Boolean CarbonClockIsManual() {
    return gManualClock.load(std::memory_order_relaxed);
}

void CarbonClockAdvance(EventTimerInterval seconds) {
    // Non-positive amounts are ignored; the count moves even while the clock is real, but only
    // manual readings show it.
    if (seconds > 0) gManualNanos.fetch_add(carbon::toNanos(seconds));
}

void CarbonClockSet(EventTime seconds) {
    // Unlike clockAdvanceTo, this may move the manual clock backwards.
    gManualNanos.store(std::llround(seconds * 1e9));
}

EventLoopRef GetCurrentEventLoop() {
    // The main thread uses the process-wide loop; every other thread gets its own loop, destroyed
    // when that thread ends.
    if (std::this_thread::get_id() == gMainThread) return &mainLoop();
    thread_local OpaqueEventLoopRef threadLoop;
    return &threadLoop;
}

EventQueueRef GetMainEventQueue() {
    // This is the main loop's queue whichever thread asks.
    return &mainLoop().queue;
}

OSStatus PostEventToQueue(EventQueueRef inQueue, EventRef inEvent, EventPriority inPriority) {
    if (!inQueue || !inEvent) return paramErr;
    std::lock_guard lock(carbon::queueMutex());
    // A non-null queue field means the event is already in some queue, so one event sits in at
    // most one queue at a time.
    if (inEvent->queue) return eventAlreadyPostedErr;
    RetainEvent(inEvent);
    inEvent->queue = inQueue;
    auto& entries = inQueue->entries;
    // Inserting before the first strictly lower priority keeps equal priorities in posting order.
    // Example: priorities high, standard, low; a new standard event lands between standard and
    // low.
    auto at = std::find_if(entries.begin(), entries.end(),
                           [&](const auto& e) { return e.priority < inPriority; });
    entries.insert(at, {inEvent, inPriority});
    // The count change plus the notification wakes any runLoop waiting on this queue.
    ++inQueue->postCount;
    inQueue->posted.notify_all();
    return noErr;
}

OSStatus FlushEventQueue(EventQueueRef inQueue) {
    if (!inQueue) return paramErr;
    // Each taken event carries the queue's reference, which is released here.
    while (EventRef event = takeEvent(inQueue, 0, nullptr))
        ReleaseEvent(event);
    return noErr;
}

OSStatus ReceiveNextEvent(ItemCount inNumTypes, const EventTypeSpec* inList, EventTimeout inTimeout,
                          Boolean inPullEvent, EventRef* outEvent) {
    if (!outEvent || (inNumTypes != 0 && !inList)) return paramErr;
    *outEvent = nullptr;
    EventLoopRef loop = GetCurrentEventLoop();
    // Only when no matching event is queued already does the loop run, without dispatching, until
    // one arrives or the timeout passes; kEventDurationNoWait returns at once.
    if (!peekEvent(&loop->queue, inNumTypes, inList)) {
        if (inTimeout == kEventDurationNoWait) return eventLoopTimedOutErr;
        if (runLoop(loop, inTimeout, false, inNumTypes, inList) == RunEnd::TimedOut)
            return eventLoopTimedOutErr;
    }
    *outEvent = inPullEvent ? takeEvent(&loop->queue, inNumTypes, inList)
                            : peekEvent(&loop->queue, inNumTypes, inList);
    // Another thread may not take from this queue, so the event found is still there.
    return *outEvent ? OSStatus(noErr) : OSStatus(eventLoopTimedOutErr);
}

OSStatus RunCurrentEventLoop(EventTimeout inTimeout) {
    runLoop(GetCurrentEventLoop(), inTimeout, true, 0, nullptr);
    // Running the loop always ends by timing out, so the result is always eventLoopTimedOutErr.
    return eventLoopTimedOutErr;
}

OSStatus InstallEventLoopTimer(EventLoopRef inEventLoop, EventTimerInterval inFireDelay,
                               EventTimerInterval inInterval, EventLoopTimerUPP inTimerProc,
                               void* inTimerData, EventLoopTimerRef* outTimer) {
    if (!inEventLoop || !inTimerProc || !outTimer) return paramErr;
    auto* timer = new OpaqueEventLoopTimerRef;
    timer->loop = inEventLoop;
    timer->proc = inTimerProc;
    timer->userData = inTimerData;
    // A negative delay installs the timer disarmed; a non-positive interval makes it one-shot.
    timer->nextFire =
        inFireDelay < 0 ? carbon::kNever : carbon::clockNow() + carbon::toNanos(inFireDelay);
    timer->interval = inInterval > 0 ? carbon::toNanos(inInterval) : 0;
    {
        std::lock_guard lock(gTimerMutex);
        timer->order = gTimerOrder++;
        gTimers.insert(timer);
    }
    inEventLoop->timers.push_back(timer);
    *outTimer = timer;
    return noErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef inTimer) {
    {
        std::lock_guard lock(gTimerMutex);
        // The erase doubles as the validity check, so removing the same timer twice returns
        // paramErr.
        if (gTimers.erase(inTimer) == 0) return paramErr;
    }
    if (inTimer->firing)
        inTimer->removed = true; // fire() destroys it when the callback returns
    else
        destroyTimer(inTimer);
    return noErr;
}
