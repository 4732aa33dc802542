// A fixture for Carbon tests: the manual clock at a known time, an empty main queue and a
// mouse at rest.
#pragma once

#include "platform/carbon/Carbon.h"

#include <gtest/gtest.h>

#include <cmath>

class CarbonTest : public ::testing::Test {
protected:
    static constexpr EventTime kStart = 1000.0;

    void SetUp() override {
        CarbonClockSetManual(true);
        CarbonClockSet(kStart);
        CarbonMouseReset();
        FlushEventQueue(GetMainEventQueue());
    }
    void TearDown() override {
        FlushEventQueue(GetMainEventQueue());
        CarbonMouseReset();
    }

    // Milliseconds since the test started, on the Carbon clock.
    static long elapsedMs() { return std::lround((GetCurrentEventTime() - kStart) * 1000); }

    // The first event in the current queue, left there; null when the queue is empty.
    static EventRef peekQueue() {
        EventRef event = nullptr;
        ReceiveNextEvent(0, nullptr, kEventDurationNoWait, false, &event);
        return event;
    }

    static EventRef makeEvent(UInt32 eventClass, UInt32 kind) {
        EventRef event = nullptr;
        EXPECT_EQ(CreateEvent(nullptr, eventClass, kind, 0, kEventAttributeNone, &event), noErr);
        return event;
    }
};
