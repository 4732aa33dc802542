// The Carbon HIToolbox stand-in: windows drawn into pixel surfaces, event targets and
// handlers, the event queue, event-loop runs and timers, TickCount, the mouse, and user pane
// controls.
//
// Threads: everything runs on the thread of the event loop it concerns (the editor's
// event-loop thread). The exceptions are PostEventToQueue and the event retain count, which
// any thread may use, and the clock and mouse scripting calls, which a host or test may make
// from any thread. Nothing here is called on the render thread.
//
// Beyond the Mac calls a headless host needs a few of its own, all named after the facility
// they belong to: CreateHeadlessWindow and the window surface accessors, CarbonClock* (a clock
// that tests drive by hand) and CarbonMouse* (a scripted mouse device, which a real window's
// backend can make live). Real windows are a backend of their own (x11/CarbonX11Window.h).
#pragma once

#include "platform/corefoundation/CFBase.h"
#include "platform/corefoundation/MacTypes.h"

typedef struct _cairo_surface cairo_surface_t;

typedef unsigned long ItemCount;
typedef unsigned long ByteCount;
typedef UInt32 OptionBits;

// QuickDraw coordinates, vertical first as on the Mac.
struct Point {
    SInt16 v;
    SInt16 h;
};
struct Rect {
    SInt16 top;
    SInt16 left;
    SInt16 bottom;
    SInt16 right;
};

enum : OSStatus {
    ioErr = -36,
    errAECoercionFail = -1700,
    errInvalidWindowPtr = -5600,
    errWindowRegionCodeInvalid = -5715,
    errUnknownControl = -30584,
    errRootAlreadyExists = -30587,
    errControlIsNotEmbedder = -30590,
    errCantEmbedIntoSelf = -30594,
    errCantEmbedRoot = -30595,
    eventAlreadyPostedErr = -9860,
    eventClassInvalidErr = -9862,
    eventHandlerAlreadyInstalledErr = -9866,
    eventInternalErr = -9868,
    eventParameterNotFoundErr = -9870,
    eventLoopTimedOutErr = -9875,
};

// ---------------------------------------------------------------------------------------------
// Time

// Seconds on the Carbon clock (monotonic; see CarbonClockSetManual).
typedef double EventTime;
typedef EventTime EventTimeout;
typedef EventTime EventTimerInterval;

constexpr EventTime kEventDurationSecond = 1.0;
constexpr EventTime kEventDurationMillisecond = kEventDurationSecond / 1000;
constexpr EventTime kEventDurationMicrosecond = kEventDurationSecond / 1000000;
constexpr EventTime kEventDurationNanosecond = kEventDurationSecond / 1000000000;
constexpr EventTime kEventDurationMinute = kEventDurationSecond * 60;
constexpr EventTime kEventDurationNoWait = 0.0;
constexpr EventTime kEventDurationForever = -1.0;

// The current time in seconds.
EventTime GetCurrentEventTime();
// Sixtieths of a second on the same clock.
UInt32 TickCount();

// Our own: the clock runs in real time until a host or test puts it under manual control.
// Turning manual control on freezes the clock at its current reading; from then on it moves
// only through CarbonClockAdvance, CarbonClockSet and event-loop runs with a finite timeout,
// which advance it through every timer due on the way, in time order. Turning it off goes
// back to real time. Any thread.
void CarbonClockSetManual(Boolean manual);
Boolean CarbonClockIsManual();
// Moves the manual clock forward (negative amounts are ignored). Fires nothing by itself:
// timers due by then fire at the next event-loop run.
void CarbonClockAdvance(EventTimerInterval seconds);
// Puts the manual clock at a time of one's choosing, for TickCount values a test wants. Do it
// before installing timers: timers keep their absolute firing times.
void CarbonClockSet(EventTime seconds);

// ---------------------------------------------------------------------------------------------
// Events

typedef struct OpaqueEventRef* EventRef;
typedef struct OpaqueEventTargetRef* EventTargetRef;
typedef struct OpaqueEventHandlerRef* EventHandlerRef;
typedef struct OpaqueEventHandlerCallRef* EventHandlerCallRef;
typedef struct OpaqueEventQueueRef* EventQueueRef;
typedef struct OpaqueEventLoopRef* EventLoopRef;
typedef struct OpaqueEventLoopTimerRef* EventLoopTimerRef;

typedef OSType EventParamName;
typedef OSType EventParamType;
typedef UInt32 EventAttributes;
typedef SInt16 EventPriority;

struct EventTypeSpec {
    UInt32 eventClass;
    UInt32 eventKind;
};

enum : UInt32 {
    kEventClassMouse = FourCC("mous"),
    kEventClassKeyboard = FourCC("keyb"),
    kEventClassApplication = FourCC("appl"),
    kEventClassWindow = FourCC("wind"),
    kEventClassControl = FourCC("cntl"),
    kEventClassCommand = FourCC("cmds"),
};

// kEventClassWindow
enum : UInt32 {
    kEventWindowUpdate = 1,
    kEventWindowDrawContent = 2,
    kEventWindowBoundsChanged = 27,
    kEventWindowClickContentRgn = 37,
    kEventWindowClose = 72,
};

// kEventClassMouse
enum : UInt32 {
    kEventMouseDown = 1,
    kEventMouseUp = 2,
    kEventMouseMoved = 5,
    kEventMouseDragged = 6,
    kEventMouseExited = 9,
    kEventMouseWheelMoved = 10,
};

// kEventClassControl
enum : UInt32 {
    kEventControlDraw = 4,
};

enum : EventParamName {
    kEventParamDirectObject = FourCC("----"),
    kEventParamPostTarget = FourCC("ptrg"),
    kEventParamWindowRef = FourCC("wind"),
    kEventParamControlRef = FourCC("ctrl"),
    kEventParamMouseLocation = FourCC("mloc"),
    kEventParamMouseButton = FourCC("mbtn"),
    kEventParamKeyModifiers = FourCC("kmod"),
    kEventParamMouseWheelDelta = FourCC("mwdl"),
    kEventParamMouseChord = FourCC("chor"),
};

enum : EventParamType {
    typeWildCard = FourCC("****"),
    typeWindowRef = FourCC("wind"),
    typeControlRef = FourCC("ctrl"),
    typeEventTargetRef = FourCC("etrg"),
    typeQDPoint = FourCC("QDpt"),
    typeMouseButton = FourCC("mbtn"),
    typeUInt32 = FourCC("magn"),
    typeSInt32 = FourCC("long"),
};

enum : EventAttributes {
    kEventAttributeNone = 0,
    kEventAttributeUserEvent = 1 << 0,
};

enum : EventPriority {
    kEventPriorityLow = 0,
    kEventPriorityStandard = 1,
    kEventPriorityHigh = 2,
};

typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent,
                                        void* inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;
inline EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine) {
    return userRoutine;
}
inline void DisposeEventHandlerUPP(EventHandlerUPP) {}

// A new event with one reference, owned by the caller. An event is not tied to a thread. Its
// time is not kept: nothing reads it.
OSStatus CreateEvent(CFAllocatorRef inAllocator, UInt32 inClassID, UInt32 inKind, EventTime inWhen,
                     EventAttributes inAttributes, EventRef* outEvent);
// Any thread.
EventRef RetainEvent(EventRef inEvent);
void ReleaseEvent(EventRef inEvent);
UInt32 GetEventClass(EventRef inEvent);
UInt32 GetEventKind(EventRef inEvent);

// Parameters are typed byte blocks. GetEventParameter answers eventParameterNotFoundErr for a
// missing name and errAECoercionFail when the stored type is neither the desired one nor the
// desired type typeWildCard; it copies what fits into the buffer and reports the full size.
OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType,
                           ByteCount inSize, const void* inDataPtr);
OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, ByteCount inBufferSize,
                           ByteCount* outActualSize, void* outData);

// Targets. An event sent to a window ends there. The event dispatcher target hands an event its
// handlers leave to the target named by kEventParamPostTarget, else to the window named by
// kEventParamDirectObject. A window update event that no handler takes is answered by the
// window itself with a kEventWindowDrawContent event sent to the window.
EventTargetRef GetEventDispatcherTarget();

// Handlers on one target are tried newest first; the first answer other than
// eventNotHandledErr ends the search. A handler may remove handlers, itself included, while it
// runs.
OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler,
                             ItemCount inNumTypes, const EventTypeSpec* inList, void* inUserData,
                             EventHandlerRef* outRef);
// paramErr for a reference that is not installed (also one whose target has gone).
OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef);
OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget);

#define InstallWindowEventHandler(w, h, n, l, u, r)                                                \
    InstallEventHandler(GetWindowEventTarget(w), (h), (n), (l), (u), (r))

// ---------------------------------------------------------------------------------------------
// Event queues and loops

// Each thread has its own event loop and queue; the main thread's are the main ones.
EventLoopRef GetCurrentEventLoop();
EventQueueRef GetMainEventQueue();

// Any thread. The queue takes a reference; higher priorities go ahead of lower ones, equal
// priorities keep their order. eventAlreadyPostedErr if the event is in a queue already.
OSStatus PostEventToQueue(EventQueueRef inQueue, EventRef inEvent, EventPriority inPriority);
OSStatus FlushEventQueue(EventQueueRef inQueue);

// Takes the first event of the current queue matching one of the types (any event when
// inNumTypes is 0). While none is there it serves the loop's timers (not the queue) until the
// timeout passes; a zero timeout only looks. With inPullEvent the event leaves the queue and
// the caller owns it (ReleaseEvent); otherwise it stays queued and is not retained.
// eventLoopTimedOutErr when none came. Under the manual clock an infinite timeout does not
// move the clock: only what is due now is served.
OSStatus ReceiveNextEvent(ItemCount inNumTypes, const EventTypeSpec* inList, EventTimeout inTimeout,
                          Boolean inPullEvent, EventRef* outEvent);

// Runs the current loop for inTimeout seconds: sends the queued events to the event dispatcher
// target and fires the timers that come due, in time order. Answers eventLoopTimedOutErr when
// the time is up. Under the manual clock the run moves the clock from timer to timer up to
// now + inTimeout; an infinite timeout serves only what is due now. Runs may nest (a handler or
// timer may run the loop); a timer never fires inside its own callback.
OSStatus RunCurrentEventLoop(EventTimeout inTimeout);

typedef void (*EventLoopTimerProcPtr)(EventLoopTimerRef inTimer, void* inUserData);
typedef EventLoopTimerProcPtr EventLoopTimerUPP;
inline EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr userRoutine) {
    return userRoutine;
}

// First firing inFireDelay seconds from now (kEventDurationForever: never), then every
// inInterval seconds; an interval of 0 fires once. Firings missed while the loop was not
// running are skipped, not caught up.
OSStatus InstallEventLoopTimer(EventLoopRef inEventLoop, EventTimerInterval inFireDelay,
                               EventTimerInterval inInterval, EventLoopTimerUPP inTimerProc,
                               void* inTimerData, EventLoopTimerRef* outTimer);
// paramErr for a timer that is not installed. A timer may remove itself from its callback.
OSStatus RemoveEventLoopTimer(EventLoopTimerRef inTimer);

// ---------------------------------------------------------------------------------------------
// The mouse and the modifier keys

enum : UInt32 {
    kEventMouseButtonPrimary = 1,
    kEventMouseButtonSecondary = 2,
    kEventMouseButtonTertiary = 3,
};

// Modifier bits, as in GetCurrentEventKeyModifiers and kEventParamKeyModifiers.
enum : UInt32 {
    btnState = 1 << 7,
    cmdKey = 1 << 8,
    shiftKey = 1 << 9,
    alphaLock = 1 << 10,
    optionKey = 1 << 11,
    controlKey = 1 << 12,
};

// Our own: the mouse is a scripted device. A host or test queues a path of steps; each read
// of the mouse position (GetGlobalMouse) takes the next step and makes its position, buttons
// and modifier keys the current state. When the path is exhausted a position read leaves the
// position where it is and releases the buttons. The other calls only read the current state.
struct CarbonMouseStep {
    Point where;      // global coordinates
    UInt32 buttons;   // bit 0 primary, bit 1 secondary, bit 2 tertiary
    UInt32 modifiers; // cmdKey, shiftKey, optionKey, controlKey
};
// Any thread. Appends steps to the path.
void CarbonMouseQueuePath(ItemCount inCount, const CarbonMouseStep* inSteps);
// Any thread. Steps not yet taken.
ItemCount CarbonMousePendingSteps();
// Any thread. Empties the path; the mouse rests at (0, 0) with nothing held.
void CarbonMouseReset();
// Our own: a live mouse device, for the backend of a real window. While a source is set and
// the path is empty, each position read asks the source for the device's state (it starts
// from the current state and changes what moved) instead of releasing the buttons. A null
// proc removes the source. The editor's event-loop thread.
typedef void (*CarbonMouseSourceProc)(void* inRefCon, CarbonMouseStep* ioState);
void CarbonMouseSetSource(CarbonMouseSourceProc inProc, void* inRefCon);

void GetGlobalMouse(Point* globalMouse);
// Bit 0 primary, bit 1 secondary, bit 2 tertiary.
UInt32 GetCurrentEventButtonState();
// The modifier bits, with btnState set while the primary button is held.
UInt32 GetCurrentEventKeyModifiers();

// ---------------------------------------------------------------------------------------------
// Windows

typedef struct OpaqueWindowPtr* WindowRef;
typedef WindowRef WindowPtr;
typedef struct OpaqueGrafPtr* CGrafPtr;
typedef CGrafPtr GrafPtr;

typedef UInt32 WindowClass;
enum : WindowClass {
    kDocumentWindowClass = 6,
    kPlainWindowClass = 13,
};

typedef UInt32 WindowAttributes;
enum : WindowAttributes {
    kWindowNoAttributes = 0,
    kWindowCloseBoxAttribute = 1 << 0,
    kWindowCompositingAttribute = 1 << 19,
    kWindowStandardHandlerAttribute = 1 << 25,
};

typedef UInt16 WindowRegionCode;
enum : WindowRegionCode {
    kWindowTitleBarRgn = 0,
    kWindowStructureRgn = 32,
    kWindowContentRgn = 33,
    kWindowGlobalPortRgn = 40,
};

// Height of the title bar above the content, in pixels.
constexpr SInt16 kHeadlessWindowTitleBarHeight = 22;

// A window whose content is a pixel surface (cairo ARGB32, white at first) the size of
// contentBounds, placed at contentBounds in global coordinates. Nothing is shown on a screen.
OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes,
                         const Rect* contentBounds, WindowRef* outWindow);
// Our own: a document window with width × height content pixels, its title bar at the top
// left of the global space, so that the content starts at global (0, 22).
OSStatus CreateHeadlessWindow(SInt16 width, SInt16 height, WindowAttributes attributes,
                              WindowRef* outWindow);
// Disposes the window's controls and removes every handler installed on it and them.
void DisposeWindow(WindowRef window);
// Whether window is a live window made by CreateNewWindow or CreateHeadlessWindow.
Boolean IsValidWindowPtr(WindowRef window);

// Our own: the window's backing scale, surface pixels per point (1 to 4; 1 at first), as a
// high-density screen has it. Every Carbon coordinate (bounds, the mouse) stays in points;
// the content surface gets the scale's pixels and draws in points (a cairo device scale), so
// that what is drawn on it comes out sharp at the scale. Setting it replaces the surface with
// a white one. paramErr for a scale outside 1 … 4.
OSStatus CarbonWindowSetBackingScale(WindowRef window, double scale);
double HIWindowGetBackingScaleFactor(WindowRef window);

// Our own: the content surface (owned by the window; replaced when the window is resized, so
// fetch it again after a resize) and a PNG of it. WriteHeadlessWindowPNG answers paramErr for
// a bad window and ioErr when the file cannot be written.
cairo_surface_t* GetHeadlessWindowSurface(WindowRef window);
OSStatus WriteHeadlessWindowPNG(WindowRef window, const char* path);

// Global bounds of a region: the structure (title bar and content), the title bar, and the
// content (kWindowContentRgn and kWindowGlobalPortRgn give the same rectangle).
OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* globalBounds);
// New content size; pixels that stay inside keep their colour, new ones are white. With
// fUpdate the window is invalidated (InvalWindowRect on the whole content).
void SizeWindow(WindowRef window, SInt16 w, SInt16 h, Boolean fUpdate);
OSStatus GetWindowAttributes(WindowRef window, WindowAttributes* outAttributes);
EventTargetRef GetWindowEventTarget(WindowRef window);
// Posts a kEventWindowUpdate event for the window (direct object: the window) to the main
// queue unless one is pending there already. The rectangle is not kept: the whole content is
// redrawn.
OSStatus InvalWindowRect(WindowRef window, const Rect* bounds);

// The port is the content surface; its bounds start at (0, 0).
CGrafPtr GetWindowPort(WindowRef window);
WindowRef GetWindowFromPort(CGrafPtr port);
Rect* GetPortBounds(CGrafPtr port, Rect* rect);
Rect* GetWindowPortBounds(WindowRef window, Rect* bounds);

// ---------------------------------------------------------------------------------------------
// Controls

typedef struct OpaqueControlRef* ControlRef;
typedef ControlRef ControlHandle;

enum : UInt32 {
    kControlSupportsEmbedding = 1 << 1,
    kControlSupportsFocus = 1 << 2,
    kControlWantsActivate = 1 << 4,
};

// Control bounds are in the window's content coordinates. A new control is embedded in the
// window's root control (made on demand); disposing a control disposes what it embeds.
OSStatus CreateRootControl(WindowRef window, ControlRef* outControl);
OSStatus GetRootControl(WindowRef window, ControlRef* outControl);
OSStatus CreateUserPaneControl(WindowRef window, const Rect* boundsRect, UInt32 features,
                               ControlRef* outControl);
OSStatus EmbedControl(ControlRef inControl, ControlRef inContainer);
void SizeControl(ControlRef theControl, SInt16 w, SInt16 h);
Rect* GetControlBounds(ControlRef control, Rect* bounds);
void SetControlBounds(ControlRef control, const Rect* bounds);
void DisposeControl(ControlRef control);
