// Event-loop timers and runs under the manual clock.
#include "tests/platform/carbon/CarbonTestSupport.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using Firings = std::vector<std::pair<std::string, long>>; // timer name, ms since start

struct Recorder {
    std::string name;
    Firings* log;
    int removeAfter = 0; // removes its own timer at this firing; 0: never
    int count = 0;
};

void record(EventLoopTimerRef timer, void* data) {
    auto* r = static_cast<Recorder*>(data);
    r->log->emplace_back(r->name, std::lround((GetCurrentEventTime() - 1000.0) * 1000));
    if (++r->count == r->removeAfter) {
        EXPECT_EQ(RemoveEventLoopTimer(timer), noErr);
    }
}

EventLoopTimerRef install(EventTimerInterval delay, EventTimerInterval interval, Recorder& r) {
    EventLoopTimerRef timer = nullptr;
    EXPECT_EQ(InstallEventLoopTimer(GetCurrentEventLoop(), delay, interval,
                                    NewEventLoopTimerUPP(record), &r, &timer),
              noErr);
    return timer;
}

using EventLoopTimerTest = CarbonTest;

TEST_F(EventLoopTimerTest, FiresAfterItsDelayThenEveryInterval) {
    struct Case {
        EventTimerInterval delay, interval, run;
        std::vector<long> expectedMs;
    };
    const Case cases[] = {
        {0.0, 0.015, 0.05, {0, 15, 30, 45}},
        {0.005, 0.015, 0.05, {5, 20, 35, 50}}, // a firing due at the end of the run is in it
        {0.01, 0.0, 0.05, {10}},               // interval 0: once
        {kEventDurationForever, 0.015, 0.05, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << c.delay << " interval " << c.interval);
        CarbonClockSet(kStart);
        Firings log;
        Recorder r{"t", &log};
        EventLoopTimerRef timer = install(c.delay, c.interval, r);
        EXPECT_EQ(RunCurrentEventLoop(c.run), eventLoopTimedOutErr);
        std::vector<long> times;
        for (const auto& f : log)
            times.push_back(f.second);
        EXPECT_EQ(times, c.expectedMs);
        EXPECT_EQ(elapsedMs(), 50); // the run moves the clock by its whole timeout
        EXPECT_EQ(RemoveEventLoopTimer(timer), noErr);
    }
}

TEST_F(EventLoopTimerTest, SeveralTimersFireInTimeOrderTiesInInstallOrder) {
    Firings log;
    Recorder a{"a", &log}, b{"b", &log};
    EventLoopTimerRef ta = install(0.0, 0.010, a);
    EventLoopTimerRef tb = install(0.005, 0.015, b);
    RunCurrentEventLoop(0.035);
    const Firings expected = {{"a", 0},  {"b", 5},  {"a", 10}, {"a", 20},
                              {"b", 20}, {"a", 30}, {"b", 35}};
    EXPECT_EQ(log, expected);
    RemoveEventLoopTimer(ta);
    RemoveEventLoopTimer(tb);
}

TEST_F(EventLoopTimerTest, RemovedTimersStopFiring) {
    Firings log;
    Recorder self{"self", &log, 3}, outside{"outside", &log};
    EventLoopTimerRef selfTimer = install(0.0, 0.015, self);
    EventLoopTimerRef outsideTimer = install(0.0, 0.015, outside);
    RunCurrentEventLoop(0.02);
    EXPECT_EQ(RemoveEventLoopTimer(outsideTimer), noErr);
    RunCurrentEventLoop(1.0);
    EXPECT_EQ(self.count, 3);
    EXPECT_EQ(outside.count, 2);
    EXPECT_EQ(RemoveEventLoopTimer(outsideTimer), paramErr);
    EXPECT_EQ(RemoveEventLoopTimer(selfTimer), paramErr);
}

TEST_F(EventLoopTimerTest, FiringsMissedOutsideARunAreSkipped) {
    Firings log;
    Recorder r{"t", &log};
    EventLoopTimerRef timer = install(0.0, 0.015, r);
    RunCurrentEventLoop(0);
    CarbonClockAdvance(1.0);
    RunCurrentEventLoop(0);     // once for all the missed firings
    RunCurrentEventLoop(0.005); // then on the grid again: 1005 ms
    const Firings expected = {{"t", 0}, {"t", 1000}, {"t", 1005}};
    EXPECT_EQ(log, expected);
    RemoveEventLoopTimer(timer);
}

// The editor runs the loop for 4 ms from inside its own handlers while a control holds the
// mouse: other timers fire in that run, a timer never inside its own callback.
TEST_F(EventLoopTimerTest, ARunInsideATimerCallbackFiresOtherTimersOnly) {
    struct Nesting {
        int depth = 0, maxDepth = 0, count = 0;
        bool otherFiredInside = false;
        long otherMs = -1;
    } n;
    auto outer = [](EventLoopTimerRef, void* data) {
        auto* n = static_cast<Nesting*>(data);
        n->maxDepth = std::max(n->maxDepth, ++n->depth);
        ++n->count;
        RunCurrentEventLoop(0.004);
        --n->depth;
    };
    auto inner = [](EventLoopTimerRef, void* data) {
        auto* n = static_cast<Nesting*>(data);
        n->otherFiredInside = n->depth == 1;
        n->otherMs = std::lround((GetCurrentEventTime() - 1000.0) * 1000);
    };
    EventLoopTimerRef t1, t2;
    InstallEventLoopTimer(GetCurrentEventLoop(), 0, 0.015, outer, &n, &t1);
    InstallEventLoopTimer(GetCurrentEventLoop(), 0.002, 0, inner, &n, &t2);
    RunCurrentEventLoop(0);
    EXPECT_TRUE(n.otherFiredInside);
    EXPECT_EQ(n.otherMs, 2);
    EXPECT_EQ(elapsedMs(), 4);
    RunCurrentEventLoop(0.02); // 15: fires, runs to 19; the run ends at 24
    EXPECT_EQ(n.count, 2);
    EXPECT_EQ(n.maxDepth, 1);
    EXPECT_EQ(elapsedMs(), 24);
    RemoveEventLoopTimer(t1);
    RemoveEventLoopTimer(t2);
}

TEST_F(EventLoopTimerTest, ATimerWithNoFireTimeNeverFires) {
    Firings log;
    Recorder r{"t", &log};
    EventLoopTimerRef timer = install(kEventDurationForever, 0, r);
    RunCurrentEventLoop(0.1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(RemoveEventLoopTimer(timer), noErr);
}

TEST_F(EventLoopTimerTest, TickCountCountsSixtiethsOfTheClock) {
    CarbonClockSet(10.0);
    EXPECT_EQ(TickCount(), 600u);
    CarbonClockAdvance(0.5);
    EXPECT_EQ(TickCount(), 630u);
    EXPECT_DOUBLE_EQ(GetCurrentEventTime(), 10.5);
    CarbonClockAdvance(1.0 / 60 - 1e-6); // not a whole tick yet
    EXPECT_EQ(TickCount(), 630u);
    RunCurrentEventLoop(kEventDurationForever); // serves what is due, does not move the clock
    EXPECT_EQ(TickCount(), 630u);
}

} // namespace
