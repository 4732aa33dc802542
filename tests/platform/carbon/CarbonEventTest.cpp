// Event handlers: dispatch order, propagation between targets, parameters.
#include "tests/platform/carbon/CarbonTestSupport.h"

#include <string>
#include <vector>

namespace {

// Handler is the refcon for each handler that install() registers: handle() appends name to the
// shared log and returns answer, and ref receives the registration so the handler can remove
// itself. The object must outlive its registration, because its address is what the dispatcher
// passes back.
struct Handler {
    std::string name;
    std::vector<std::string>* log;
    // Defaulting to eventNotHandledErr lets the event go on to older handlers on the same target,
    // as the third case of NewestHandlerFirstThenOlder expects.
    OSStatus answer = eventNotHandledErr;
    bool removeSelf = false;
    EventHandlerRef ref = nullptr;
};

OSStatus handle(EventHandlerCallRef, EventRef, void* data) {
    auto* h = static_cast<Handler*>(data);
    h->log->push_back(h->name);
    if (h->removeSelf) {
        // This removes the registration that is running right now.
        // AHandlerMayRemoveItselfWhileItRuns expects this call to finish and the older handler to
        // still be reached.
        EXPECT_EQ(RemoveEventHandler(h->ref), noErr);
    }
    return h->answer;
}

const EventTypeSpec kClick = {kEventClassWindow, kEventWindowClickContentRgn};
const EventTypeSpec kDraw = {kEventClassWindow, kEventWindowDrawContent};
const EventTypeSpec kWindowEvents[] = {kClick, kDraw};

// By default the handler registers for both click and draw through kWindowEvents. Pass count 1
// with &kClick or &kDraw to register for a single type.
void install(EventTargetRef target, Handler& h, ItemCount count = 2,
             const EventTypeSpec* types = kWindowEvents) {
    ASSERT_EQ(InstallEventHandler(target, NewEventHandlerUPP(handle), count, types, &h, &h.ref),
              noErr);
}

class EventHandlerTest : public CarbonTest {
protected:
    void SetUp() override {
        CarbonTest::SetUp();
        ASSERT_EQ(CreateHeadlessWindow(40, 30, kWindowNoAttributes, &window), noErr);
    }
    void TearDown() override {
        DisposeWindow(window);
        CarbonTest::TearDown();
    }
    // Each call builds a fresh event, dispatches it and releases it, so only the status comes back
    // to the caller.
    OSStatus send(UInt32 eventClass, UInt32 kind, EventTargetRef target) {
        EventRef event = makeEvent(eventClass, kind);
        OSStatus status = SendEventToEventTarget(event, target);
        ReleaseEvent(event);
        return status;
    }

    WindowRef window = nullptr;
    std::vector<std::string> log;
};

TEST_F(EventHandlerTest, NewestHandlerFirstThenOlder) {
    struct Case {
        OSStatus older, newer;
        std::vector<std::string> calls;
        OSStatus result;
    };
    // With noErr from newer, dispatch stops and older never runs. When newer declines, older's
    // answer becomes the send result: paramErr in the second case, eventNotHandledErr in the
    // third.
    const Case cases[] = {
        {noErr, noErr, {"newer"}, noErr},
        {paramErr, eventNotHandledErr, {"newer", "older"}, paramErr},
        {eventNotHandledErr, eventNotHandledErr, {"newer", "older"}, eventNotHandledErr},
    };
    for (const Case& c : cases) {
        log.clear();
        Handler older{"older", &log, c.older}, newer{"newer", &log, c.newer};
        install(GetWindowEventTarget(window), older);
        install(GetWindowEventTarget(window), newer);
        EXPECT_EQ(
            send(kEventClassWindow, kEventWindowClickContentRgn, GetWindowEventTarget(window)),
            c.result);
        EXPECT_EQ(log, c.calls);
        // Both handlers are removed before the loop repeats, because older and newer go out of
        // scope at the end of each iteration and would otherwise stay registered with dangling
        // refcons.
        RemoveEventHandler(older.ref);
        RemoveEventHandler(newer.ref);
    }
}

TEST_F(EventHandlerTest, HandlersSeeOnlyTheirEventTypes) {
    Handler clicks{"clicks", &log};
    install(GetWindowEventTarget(window), clicks, 1, &kClick);
    // A handler is reached only when both class and kind match. Here the kind differs; in the next
    // send the kind matches but the class is mouse.
    EXPECT_EQ(send(kEventClassWindow, kEventWindowDrawContent, GetWindowEventTarget(window)),
              eventNotHandledErr);
    EXPECT_EQ(send(kEventClassMouse, kEventWindowClickContentRgn, GetWindowEventTarget(window)),
              eventNotHandledErr);
    EXPECT_TRUE(log.empty());
    send(kEventClassWindow, kEventWindowClickContentRgn, GetWindowEventTarget(window));
    EXPECT_EQ(log, std::vector<std::string>{"clicks"});
}

TEST_F(EventHandlerTest, AHandlerMayRemoveItselfWhileItRuns) {
    Handler older{"older", &log}, newer{"newer", &log};
    newer.removeSelf = true;
    install(GetWindowEventTarget(window), older);
    install(GetWindowEventTarget(window), newer);
    // The first send runs newer, which removes itself, and then older. The second send reaches
    // only older, giving the log newer, older, older.
    send(kEventClassWindow, kEventWindowClickContentRgn, GetWindowEventTarget(window));
    send(kEventClassWindow, kEventWindowClickContentRgn, GetWindowEventTarget(window));
    EXPECT_EQ(log, (std::vector<std::string>{"newer", "older", "older"}));
    // The registration is already gone, so a second removal reports paramErr.
    EXPECT_EQ(RemoveEventHandler(newer.ref), paramErr);
}

TEST_F(EventHandlerTest, TheDispatcherRoutesByPostTargetThenDirectObject) {
    WindowRef other;
    ASSERT_EQ(CreateHeadlessWindow(10, 10, kWindowNoAttributes, &other), noErr);
    Handler first{"first", &log}, second{"second", &log};
    install(GetWindowEventTarget(window), first);
    install(GetWindowEventTarget(other), second);

    EventRef event = makeEvent(kEventClassWindow, kEventWindowDrawContent);
    // With neither a direct object nor a post target on the event, the dispatcher finds no window
    // target and no handler runs.
    EXPECT_EQ(SendEventToEventTarget(event, GetEventDispatcherTarget()), eventNotHandledErr);
    EXPECT_TRUE(log.empty());

    SetEventParameter(event, kEventParamDirectObject, typeWindowRef, sizeof window, &window);
    SendEventToEventTarget(event, GetEventDispatcherTarget());
    EXPECT_EQ(log, std::vector<std::string>{"first"});

    log.clear();
    // The direct object still names window, but the post target takes precedence, so only the
    // handler on other runs.
    EventTargetRef postTarget = GetWindowEventTarget(other);
    SetEventParameter(event, kEventParamPostTarget, typeEventTargetRef, sizeof postTarget,
                      &postTarget);
    SendEventToEventTarget(event, GetEventDispatcherTarget());
    EXPECT_EQ(log, std::vector<std::string>{"second"});
    ReleaseEvent(event);
    DisposeWindow(other);
}

TEST_F(EventHandlerTest, AnUnhandledUpdateMakesTheWindowDrawItsContent) {
    Handler drawer{"draw", &log};
    install(GetWindowEventTarget(window), drawer, 1, &kDraw);
    EventRef update = makeEvent(kEventClassWindow, kEventWindowUpdate);
    SetEventParameter(update, kEventParamDirectObject, typeWindowRef, sizeof window, &window);
    // Only a draw handler is installed, yet the update event returns noErr: the unhandled update
    // leads to a draw-content event on the same window target.
    EXPECT_EQ(SendEventToEventTarget(update, GetWindowEventTarget(window)), noErr);
    EXPECT_EQ(log, std::vector<std::string>{"draw"});
    ReleaseEvent(update);
}

TEST_F(EventHandlerTest, DisposingAWindowRemovesItsHandlers) {
    WindowRef doomed;
    ASSERT_EQ(CreateHeadlessWindow(10, 10, kWindowNoAttributes, &doomed), noErr);
    Handler onWindow{"window", &log};
    install(GetWindowEventTarget(doomed), onWindow);
    DisposeWindow(doomed);
    // Disposing the window removed its handler, so the stale ref is rejected with paramErr, and
    // the disposed window has no target.
    EXPECT_EQ(RemoveEventHandler(onWindow.ref), paramErr);
    EXPECT_EQ(GetWindowEventTarget(doomed), nullptr);
}

TEST_F(EventHandlerTest, EventParameters) {
    EventRef event = makeEvent(kEventClassMouse, kEventMouseDown);
    // Point stores v before h, so this sets v to 12 and h to 34.
    const Point where{12, 34};
    ASSERT_EQ(SetEventParameter(event, kEventParamMouseLocation, typeQDPoint, sizeof where, &where),
              noErr);

    Point read{};
    EventParamType type = 0;
    ByteCount size = 0;
    EXPECT_EQ(GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, &type, sizeof read,
                                &size, &read),
              noErr);
    EXPECT_EQ(read.v, 12);
    EXPECT_EQ(read.h, 34);
    EXPECT_EQ(type, typeQDPoint);
    EXPECT_EQ(size, sizeof where);
    // typeWildCard accepts whatever type is stored, and the type and size outputs may be null.
    EXPECT_EQ(GetEventParameter(event, kEventParamMouseLocation, typeWildCard, nullptr, sizeof read,
                                nullptr, &read),
              noErr);
    // Asking for typeUInt32 fails because the stored QD point is not coerced.
    EXPECT_EQ(GetEventParameter(event, kEventParamMouseLocation, typeUInt32, nullptr, sizeof read,
                                nullptr, &read),
              errAECoercionFail);
    // The key modifiers were never set, so they are reported as not found rather than as a
    // coercion failure.
    EXPECT_EQ(
        GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, 4, nullptr, &read),
        eventParameterNotFoundErr);
    EXPECT_EQ(GetEventClass(event), kEventClassMouse);
    EXPECT_EQ(GetEventKind(event), kEventMouseDown);
    ReleaseEvent(event);
}

} // namespace
