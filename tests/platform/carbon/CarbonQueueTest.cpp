// The event queue: posting, ReceiveNextEvent, dispatch by RunCurrentEventLoop.
#include "support/Waiting.h"
#include "tests/platform/carbon/CarbonTestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

class EventQueueTest : public CarbonTest {
protected:
    // Posts a new event to the main queue and returns its pointer, which the tests only compare
    // with what ReceiveNextEvent hands back. After the ReleaseEvent here the test keeps no
    // reference of its own, so callers must not release the returned value.
    EventRef post(UInt32 eventClass, UInt32 kind, EventPriority priority = kEventPriorityStandard) {
        EventRef event = makeEvent(eventClass, kind);
        EXPECT_EQ(PostEventToQueue(GetMainEventQueue(), event, priority), noErr);
        ReleaseEvent(event); // the queue holds it now
        return event;
    }
};

TEST_F(EventQueueTest, ReceiveNextEventTakesTheFirstEventOfTheListedTypes) {
    post(kEventClassMouse, kEventMouseDown);
    EventRef update = post(kEventClassWindow, kEventWindowUpdate);
    EventRef draw = post(kEventClassWindow, kEventWindowDrawContent);
    const EventTypeSpec windowTypes[] = {{kEventClassWindow, kEventWindowDrawContent},
                                         {kEventClassWindow, kEventWindowUpdate}};

    EventRef found = nullptr;
    // With the pull flag false the event is only looked at and no reference passes to the caller,
    // so found is not released after this call, unlike after the pulling calls below.
    EXPECT_EQ(ReceiveNextEvent(2, windowTypes, kEventDurationNoWait, false, &found), noErr);
    EXPECT_EQ(found, update); // queue order, not list order

    EXPECT_EQ(ReceiveNextEvent(2, windowTypes, kEventDurationNoWait, true, &found), noErr);
    EXPECT_EQ(found, update); // it stayed queued when only looked at
    ReleaseEvent(found);      // the caller's reference now

    // With the update gone, the draw event is now the first queued event of a listed type. The
    // mouse event ahead of it is skipped but stays queued.
    EXPECT_EQ(ReceiveNextEvent(2, windowTypes, kEventDurationNoWait, true, &found), noErr);
    EXPECT_EQ(found, draw);
    ReleaseEvent(found);

    // No keyboard event of kind 1 was posted. With a no-wait duration the call times out at once
    // and sets found to null.
    const EventTypeSpec keys = {kEventClassKeyboard, 1};
    EXPECT_EQ(ReceiveNextEvent(1, &keys, kEventDurationNoWait, true, &found), eventLoopTimedOutErr);
    EXPECT_EQ(found, nullptr);

    // A count of 0 with a null list matches any event, so the skipped mouse event comes out.
    // Pulling it leaves the queue empty.
    EXPECT_EQ(ReceiveNextEvent(0, nullptr, kEventDurationNoWait, true, &found), noErr);
    EXPECT_EQ(GetEventClass(found), kEventClassMouse); // the mouse event stayed
    ReleaseEvent(found);
    EXPECT_EQ(peekQueue(), nullptr);
}

TEST_F(EventQueueTest, HigherPrioritiesGoFirst) {
    EventRef a = post(kEventClassMouse, 1);
    EventRef b = post(kEventClassMouse, 2, kEventPriorityHigh);
    EventRef c = post(kEventClassMouse, 3, kEventPriorityLow);
    EventRef d = post(kEventClassMouse, 4);
    // Posting an event that is already queued is refused and leaves it where it was. The expected
    // drain order is b (high), then a and d (standard, in posting order), then c (low).
    EXPECT_EQ(PostEventToQueue(GetMainEventQueue(), a, kEventPriorityStandard),
              eventAlreadyPostedErr);
    std::vector<EventRef> order;
    EventRef e;
    // Drains the queue until the no-wait receive reports a timeout. Each pulled event is released
    // once its pointer is recorded.
    while (ReceiveNextEvent(0, nullptr, kEventDurationNoWait, true, &e) == noErr) {
        order.push_back(e);
        ReleaseEvent(e);
    }
    EXPECT_EQ(order, (std::vector<EventRef>{b, a, d, c}));
}

TEST_F(EventQueueTest, WaitingServesTimersUntilAMatchingEventComes) {
    auto postDraw = [](EventLoopTimerRef, void*) {
        EventRef event = nullptr;
        CreateEvent(nullptr, kEventClassWindow, kEventWindowDrawContent, 0, 0, &event);
        PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
        ReleaseEvent(event);
    };
    EventLoopTimerRef timer;
    InstallEventLoopTimer(GetCurrentEventLoop(), 0.010, 0, postDraw, nullptr, &timer);
    const EventTypeSpec draw = {kEventClassWindow, kEventWindowDrawContent};
    EventRef found = nullptr;
    // The receive may wait up to 50 ms. The timer due at 10 ms posts a draw event that matches, so
    // the wait ends on the manual clock at 10 ms rather than at its timeout.
    EXPECT_EQ(ReceiveNextEvent(1, &draw, 0.05, true, &found), noErr);
    EXPECT_EQ(elapsedMs(), 10);
    ReleaseEvent(found);

    // The timer has interval 0, so it fires only once and nothing posts again. This wait runs its
    // full 50 ms: 10 + 50 = 60.
    EXPECT_EQ(ReceiveNextEvent(1, &draw, 0.05, true, &found), eventLoopTimedOutErr);
    EXPECT_EQ(elapsedMs(), 60);
    RemoveEventLoopTimer(timer);
}

TEST_F(EventQueueTest, RunCurrentEventLoopSendsQueuedEventsToTheirWindows) {
    WindowRef window;
    ASSERT_EQ(CreateHeadlessWindow(20, 20, kWindowNoAttributes, &window), noErr);
    int draws = 0;
    // Counts each draw and returns eventNotHandledErr, so the handler does not claim the event.
    auto countDraws = [](EventHandlerCallRef, EventRef, void* data) -> OSStatus {
        ++*static_cast<int*>(data);
        return eventNotHandledErr;
    };
    const EventTypeSpec draw = {kEventClassWindow, kEventWindowDrawContent};
    EventHandlerRef ref;
    InstallEventHandler(GetWindowEventTarget(window), countDraws, 1, &draw, &draws, &ref);

    // Invalidating twice leaves one update pending; the window answers it by drawing.
    EXPECT_EQ(InvalWindowRect(window, nullptr), noErr);
    EXPECT_EQ(InvalWindowRect(window, nullptr), noErr);
    // A zero-duration run serves what is queued, then reports a timeout. One draw and an empty
    // queue afterwards show the two invalidations became a single update that was consumed.
    EXPECT_EQ(RunCurrentEventLoop(0), eventLoopTimedOutErr);
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(peekQueue(), nullptr);
    DisposeWindow(window);
}

TEST_F(EventQueueTest, AnEventPostedFromAnotherThreadWakesAWaitingReceive) {
    // Uses the real clock instead of the fixture's manual one, because the wake-up depends on the
    // receiving thread actually being asleep.
    CarbonClockSetManual(false);
    // Posted once the receive below has gone to sleep (an event posted before it looks would
    // be found without a wake-up); the post must wake it, which otherwise finds the event only
    // at its own timeout.
    const pid_t receiver = quillfen::test::thisThreadId();
    // These flags are atomic because the poster thread writes them while the main thread reads
    // them.
    std::atomic<bool> receiverSlept{false}, returned{false}, woken{false};
    std::thread poster([&] {
        receiverSlept =
            quillfen::test::waitUntil(20, [&] { return quillfen::test::threadSleeps(receiver); });
        EventRef event = nullptr;
        CreateEvent(nullptr, kEventClassWindow, kEventWindowUpdate, 0, 0, &event);
        PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
        ReleaseEvent(event);
        // woken records whether the receive returned within the waitUntil limit after the post,
        // rather than at its 60-second timeout.
        woken = quillfen::test::waitUntil(20, [&] { return returned.load(); });
    });
    const EventTypeSpec update = {kEventClassWindow, kEventWindowUpdate};
    EventRef found = nullptr;
    EXPECT_EQ(ReceiveNextEvent(1, &update, 60.0, true, &found), noErr);
    returned = true;
    poster.join();
    EXPECT_TRUE(receiverSlept) << "the receive never waited";
    EXPECT_TRUE(woken) << "the post did not wake the receive";
    // found stays null if the receive failed, hence the guard before releasing it.
    if (found) ReleaseEvent(found);
}

} // namespace
