// Event handlers: dispatch order, propagation between targets, parameters.
#include "tests/platform/carbon/CarbonTestSupport.h"

#include <string>
#include <vector>

namespace {

struct Handler {
    std::string name;
    std::vector<std::string>* log;
    OSStatus answer = eventNotHandledErr;
    bool callNext = false;
    bool removeSelf = false;
    EventHandlerRef ref = nullptr;
};

OSStatus handle(EventHandlerCallRef call, EventRef event, void* data) {
    auto* h = static_cast<Handler*>(data);
    h->log->push_back(h->name);
    if (h->removeSelf) {
        EXPECT_EQ(RemoveEventHandler(h->ref), noErr);
    }
    if (h->callNext) CallNextEventHandler(call, event);
    return h->answer;
}

const EventTypeSpec kClick = {kEventClassWindow, kEventWindowClickContentRgn};
const EventTypeSpec kDraw = {kEventClassWindow, kEventWindowDrawContent};
const EventTypeSpec kWindowEvents[] = {kClick, kDraw};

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
        for (EventHandlerRef ref : appHandlers)
            RemoveEventHandler(ref);
        CarbonTest::TearDown();
    }
    void installOnApplication(Handler& h) {
        install(GetApplicationEventTarget(), h);
        appHandlers.push_back(h.ref);
    }
    OSStatus send(UInt32 eventClass, UInt32 kind, EventTargetRef target) {
        EventRef event = makeEvent(eventClass, kind);
        OSStatus status = SendEventToEventTarget(event, target);
        ReleaseEvent(event);
        return status;
    }

    WindowRef window = nullptr;
    std::vector<EventHandlerRef> appHandlers;
    std::vector<std::string> log;
};

TEST_F(EventHandlerTest, NewestHandlerFirstThenOlderThenTheApplication) {
    struct Case {
        OSStatus older, newer, application;
        std::vector<std::string> calls;
        OSStatus result;
    };
    const Case cases[] = {
        {noErr, noErr, noErr, {"newer"}, noErr},
        {paramErr, eventNotHandledErr, noErr, {"newer", "older"}, paramErr},
        {eventNotHandledErr, eventNotHandledErr, noErr, {"newer", "older", "app"}, noErr},
        {eventNotHandledErr,
         eventNotHandledErr,
         eventNotHandledErr,
         {"newer", "older", "app"},
         eventNotHandledErr},
    };
    for (const Case& c : cases) {
        log.clear();
        Handler older{"older", &log, c.older}, newer{"newer", &log, c.newer},
            app{"app", &log, c.application};
        install(GetWindowEventTarget(window), older);
        install(GetWindowEventTarget(window), newer);
        installOnApplication(app);
        EXPECT_EQ(
            send(kEventClassWindow, kEventWindowClickContentRgn, GetWindowEventTarget(window)),
            c.result);
        EXPECT_EQ(log, c.calls);
        RemoveEventHandler(older.ref);
        RemoveEventHandler(newer.ref);
        RemoveEventHandler(app.ref);
        appHandlers.clear();
    }
}

TEST_F(EventHandlerTest, HandlersSeeOnlyTheirEventTypes) {
    Handler clicks{"clicks", &log};
    install(GetWindowEventTarget(window), clicks, 1, &kClick);
    EXPECT_EQ(send(kEventClassWindow, kEventWindowDrawContent, GetWindowEventTarget(window)),
              eventNotHandledErr);
    EXPECT_EQ(send(kEventClassMouse, kEventWindowClickContentRgn, GetWindowEventTarget(window)),
              eventNotHandledErr);
    EXPECT_TRUE(log.empty());
    send(kEventClassWindow, kEventWindowClickContentRgn, GetWindowEventTarget(window));
    EXPECT_EQ(log, std::vector<std::string>{"clicks"});
}

TEST_F(EventHandlerTest, CallNextEventHandlerRunsTheOlderChainOnce) {
    Handler older{"older", &log}, newer{"newer", &log}, app{"app", &log};
    newer.callNext = true;
    install(GetWindowEventTarget(window), older);
    install(GetWindowEventTarget(window), newer);
    installOnApplication(app);
    send(kEventClassWindow, kEventWindowClickContentRgn, GetWindowEventTarget(window));
    EXPECT_EQ(log, (std::vector<std::string>{"newer", "older", "app"}));
}

TEST_F(EventHandlerTest, AHandlerMayRemoveItselfWhileItRuns) {
    Handler older{"older", &log}, newer{"newer", &log};
    newer.removeSelf = true;
    install(GetWindowEventTarget(window), older);
    install(GetWindowEventTarget(window), newer);
    send(kEventClassWindow, kEventWindowClickContentRgn, GetWindowEventTarget(window));
    send(kEventClassWindow, kEventWindowClickContentRgn, GetWindowEventTarget(window));
    EXPECT_EQ(log, (std::vector<std::string>{"newer", "older", "older"}));
    EXPECT_EQ(RemoveEventHandler(newer.ref), paramErr);
}

TEST_F(EventHandlerTest, ControlEventsRiseThroughEnclosingControlsAndTheWindow) {
    const Rect outerBounds{0, 0, 30, 40}, innerBounds{5, 5, 10, 10};
    ControlRef outer, inner;
    ASSERT_EQ(CreateUserPaneControl(window, &outerBounds, kControlSupportsEmbedding, &outer),
              noErr);
    ASSERT_EQ(CreateUserPaneControl(window, &innerBounds, 0, &inner), noErr);
    ASSERT_EQ(EmbedControl(inner, outer), noErr);
    Handler innerH{"inner", &log}, outerH{"outer", &log}, windowH{"window", &log}, app{"app", &log};
    install(GetControlEventTarget(inner), innerH);
    install(GetControlEventTarget(outer), outerH);
    install(GetWindowEventTarget(window), windowH);
    installOnApplication(app);
    send(kEventClassWindow, kEventWindowDrawContent, GetControlEventTarget(inner));
    EXPECT_EQ(log, (std::vector<std::string>{"inner", "outer", "window", "app"}));
}

TEST_F(EventHandlerTest, TheDispatcherRoutesByPostTargetThenDirectObject) {
    WindowRef other;
    ASSERT_EQ(CreateHeadlessWindow(10, 10, kWindowNoAttributes, &other), noErr);
    Handler first{"first", &log}, second{"second", &log}, app{"app", &log};
    install(GetWindowEventTarget(window), first);
    install(GetWindowEventTarget(other), second);
    installOnApplication(app);

    EventRef event = makeEvent(kEventClassWindow, kEventWindowDrawContent);
    SendEventToEventTarget(event, GetEventDispatcherTarget());
    EXPECT_EQ(log, std::vector<std::string>{"app"});

    log.clear();
    SetEventParameter(event, kEventParamDirectObject, typeWindowRef, sizeof window, &window);
    SendEventToEventTarget(event, GetEventDispatcherTarget());
    EXPECT_EQ(log, (std::vector<std::string>{"first", "app"}));

    log.clear();
    EventTargetRef postTarget = GetWindowEventTarget(other);
    SetEventParameter(event, kEventParamPostTarget, typeEventTargetRef, sizeof postTarget,
                      &postTarget);
    SendEventToEventTarget(event, GetEventDispatcherTarget());
    EXPECT_EQ(log, (std::vector<std::string>{"second", "app"}));
    ReleaseEvent(event);
    DisposeWindow(other);
}

TEST_F(EventHandlerTest, AnUnhandledUpdateMakesTheWindowDrawItsContent) {
    Handler drawer{"draw", &log};
    install(GetWindowEventTarget(window), drawer, 1, &kDraw);
    EventRef update = makeEvent(kEventClassWindow, kEventWindowUpdate);
    SetEventParameter(update, kEventParamDirectObject, typeWindowRef, sizeof window, &window);
    EXPECT_EQ(SendEventToEventTarget(update, GetWindowEventTarget(window)), noErr);
    EXPECT_EQ(log, std::vector<std::string>{"draw"});
    ReleaseEvent(update);
}

TEST_F(EventHandlerTest, DisposingAWindowRemovesItsHandlers) {
    WindowRef doomed;
    ASSERT_EQ(CreateHeadlessWindow(10, 10, kWindowNoAttributes, &doomed), noErr);
    const Rect bounds{0, 0, 5, 5};
    ControlRef pane;
    CreateUserPaneControl(doomed, &bounds, 0, &pane);
    Handler onWindow{"window", &log}, onPane{"pane", &log};
    install(GetWindowEventTarget(doomed), onWindow);
    install(GetControlEventTarget(pane), onPane);
    DisposeWindow(doomed);
    EXPECT_EQ(RemoveEventHandler(onWindow.ref), paramErr);
    EXPECT_EQ(RemoveEventHandler(onPane.ref), paramErr);
    EXPECT_EQ(GetWindowEventTarget(doomed), nullptr);
    EXPECT_EQ(GetControlEventTarget(pane), nullptr);
}

TEST_F(EventHandlerTest, EventParameters) {
    EventRef event = makeEvent(kEventClassMouse, kEventMouseDown);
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
    EXPECT_EQ(GetEventParameter(event, kEventParamMouseLocation, typeWildCard, nullptr, sizeof read,
                                nullptr, &read),
              noErr);
    EXPECT_EQ(GetEventParameter(event, kEventParamMouseLocation, typeUInt32, nullptr, sizeof read,
                                nullptr, &read),
              errAECoercionFail);
    EXPECT_EQ(
        GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, 4, nullptr, &read),
        eventParameterNotFoundErr);
    EXPECT_EQ(GetEventClass(event), kEventClassMouse);
    EXPECT_EQ(GetEventKind(event), kEventMouseDown);
    ReleaseEvent(event);
}

} // namespace
