#include "editor/AEffGUIEditor.h"
#include "adapter/AudioEffectX.h"
#include "platform/audiounit/AudioToolbox.h"
#include "platform/audiounit/CAAUParameter.h"
#include "platform/carbon/Carbon.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

SInt32 AEffGUIEditor::knobMode = 2;

namespace {
UInt32 nowMilliseconds() {
    return UInt32(TickCount()) * 1000u / 60u;
}

const EventTypeSpec kWindowEvents[] = {
    {kEventClassWindow, kEventWindowClickContentRgn},
    {kEventClassWindow, kEventWindowDrawContent},
    {kEventClassMouse, kEventMouseDragged},
    {kEventClassMouse, kEventMouseMoved},
    {kEventClassMouse, kEventMouseUp},
    {kEventClassMouse, kEventMouseExited},
    {kEventClassMouse, kEventMouseWheelMoved},
};
constexpr ItemCount kNumWindowEvents = sizeof(kWindowEvents) / sizeof(kWindowEvents[0]);

// The VSTGUI buttons of a mouse event: its chord and modifier keys, else (a press) the mouse's.
long buttonsOf(EventRef event, UInt32 chordWithout) {
    UInt32 chord = chordWithout, keys = 0;
    GetEventParameter(event, kEventParamMouseChord, typeUInt32, nullptr, sizeof chord, nullptr,
                      &chord);
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof keys, nullptr,
                      &keys);
    return CDrawContext::mouseButtonsOf(chord, keys);
}
} // namespace

AEffGUIEditor::AEffGUIEditor(ComponentInstance instance) : AUCarbonViewBase(instance) {
    lastTicks = nowMilliseconds();
    handlerCallback = NewEventHandlerUPP(&apAUControlHandler);
    InitMachOLibrary();
}

AEffGUIEditor::~AEffGUIEditor() {
    if (timerRef) RemoveEventLoopTimer(timerRef);
    if (handlerRef) RemoveEventHandler(handlerRef);
    DisposeEventHandlerUPP(handlerCallback);
    detachFromEffect();
    ExitMachOLibrary();
}

void AEffGUIEditor::detachFromEffect() {
    if (AudioEffectX* e = getEffectLink()) e->detachEditor(this);
}

OSStatus AEffGUIEditor::lookUpEffect(AudioEffectX*& found) {
    found = nullptr;
    UInt32 size = sizeof(void*); // the property is the effect object's address
    OSStatus status = AudioUnitGetProperty(GetEditAudioUnit(), kapEffectInstanceProperty,
                                           kAudioUnitScope_Global, 0, &found, &size);
    if (status == noErr && (size != sizeof(void*) || !found))
        status = kAudioUnitErr_InvalidProperty;
    if (status != noErr) found = nullptr;
    return status;
}

AudioEffectX* AEffGUIEditor::getEffect() {
    AudioEffectX* found = nullptr;
    lookUpEffect(found);
    return found;
}

OSStatus AEffGUIEditor::CreateUI(Float32 x, Float32 y) {
    xOffset = SInt32(x);
    yOffset = SInt32(y);
    systemWindow = GetCarbonWindow();

    // A unit that does not hand out its effect (not one of ours, or gone) gets no editor: the
    // host hears why, and nothing is linked or built.
    AudioEffectX* e = nullptr;
    if (OSStatus status = lookUpEffect(e); status != noErr) return status;
    // The effect may tell its editor of changes from other threads (the render thread plays
    // automation): a frame is rebuilt only while detached, and attached once complete.
    detachFromEffect();
    effect.store(e, std::memory_order_relaxed);

    if (frame) close();
    open(systemWindow);
    SizeControl(GetCarbonPane(), SInt16(rect.right - rect.left), SInt16(rect.bottom - rect.top));
    if (frame) frame->setSystemWindow(systemWindow);
    e->setEditor(this);

    // A view created again must not leave the first handler and timer behind: the old timer
    // would count the start-up ticks twice over and outlive the editor.
    if (handlerRef) RemoveEventHandler(handlerRef);
    if (timerRef) RemoveEventLoopTimer(timerRef);
    InstallEventHandler(GetWindowEventTarget(systemWindow), handlerCallback, kNumWindowEvents,
                        kWindowEvents, this, &handlerRef);
    InstallEventLoopTimer(GetCurrentEventLoop(), 0.0, 0.015,
                          NewEventLoopTimerUPP(&checkParamAction), this, &timerRef);
    startupTicks = 0;
    drawState = 1;
    return noErr;
}

SInt32 AEffGUIEditor::open(void* window) {
    postUpdate();
    systemWindow = static_cast<WindowRef>(window);
    return 0;
}

SInt32 AEffGUIEditor::getRect(ERect** outRect) {
    *outRect = &rect;
    return 1;
}

SInt32 AEffGUIEditor::setKnobMode(SInt32 mode) {
    knobMode = mode;
    return 1;
}

SInt32 AEffGUIEditor::beginEdit(SInt32 index) {
    if (AudioEffectX* e = getEffectLink()) e->beginEdit(index);
    return 0;
}

SInt32 AEffGUIEditor::endEdit(SInt32 index) {
    if (AudioEffectX* e = getEffectLink()) e->endEdit(index);
    return 0;
}

// Once the effect has gone (its destructor clears the link) its unit is closed and the host is
// not asked about it any more.
void AEffGUIEditor::frameBeginEdit(long tag) {
    if (!getEffectLink()) return;
    if (AudioEffectX* e = getEffect()) e->beginEdit(SInt32(tag));
}

void AEffGUIEditor::frameEndEdit(long tag) {
    if (!getEffectLink()) return;
    if (AudioEffectX* e = getEffect()) e->endEdit(SInt32(tag));
}

// Reports the start (mouse down) or end (mouse up) of a gesture to the event listener the host
// installed on the view.
void AEffGUIEditor::reportGesture(AudioUnitParameterID id, AudioUnitCarbonViewEventID event) {
    AudioEffectX* e = getEffectLink();
    if (!e) return;
    CAAUParameter parameter(e->GetComponentInstance(), id, kAudioUnitScope_Global, 0);
    if (AudioUnitCarbonViewEventListener listener = GetEventListener())
        listener(GetEventListenerUserData(), GetComponentInstance(), &parameter, event, nullptr);
}

SInt32 AEffGUIEditor::onKeyDown(VstKeyCode& keyCode) {
    return frame ? SInt32(frame->onKeyDown(keyCode)) : -1;
}

SInt32 AEffGUIEditor::onKeyUp(VstKeyCode& keyCode) {
    return frame ? SInt32(frame->onKeyUp(keyCode)) : -1;
}

SInt32 AEffGUIEditor::onWheel(float distance) {
    if (!frame) return 0;
    CPoint where(0, 0);
    return frame->onWheel(nullptr, where, distance) ? 1 : 0;
}

void AEffGUIEditor::preparePort() {
    if (frame) frame->setSystemWindow(systemWindow);
}

void AEffGUIEditor::draw(ERect*) {
    if (!frame) return;
    frame->setSystemWindow(systemWindow);
    CDrawContext* context = new CDrawContext(frame, systemWindow, systemWindow);
    frame->draw(context);
    context->forget();
}

CPoint AEffGUIEditor::framePoint(Point global) const {
    Rect bounds{};
    GetWindowBounds(systemWindow, kWindowGlobalPortRgn, &bounds);
    return CPoint(global.h - bounds.left - xOffset, global.v - bounds.top - yOffset);
}

SInt32 AEffGUIEditor::mouse(SInt32 x, SInt32 y) {
    if (!frame) return 0;
    frame->setSystemWindow(systemWindow);
    CPoint where(x - xOffset, y - yOffset);
    long buttons =
        CDrawContext::mouseButtonsOf(GetCurrentEventButtonState(), GetCurrentEventKeyModifiers());
    const bool tracked = frame->onMouseDown(where, buttons) == kMouseEventHandled;
    // A host that played the whole gesture ahead (a scripted mouse path) has it followed to
    // its end now; nothing here waits for a release. A live mouse keeps its button down past
    // the steps queued, and its moves and release come as events of their own.
    while (tracked && frame && frame->getMouseDownView()) {
        const bool queued = CarbonMousePendingSteps() > 0;
        Point global{};
        GetGlobalMouse(&global);
        where = framePoint(global);
        buttons = CDrawContext::mouseButtonsOf(GetCurrentEventButtonState(),
                                               GetCurrentEventKeyModifiers());
        if (!(buttons & kLButton))
            frame->onMouseUp(where, buttons);
        else if (queued)
            frame->onMouseMoved(where, buttons);
        else
            break;
    }
    // A press still held is where the pointer is; one that ended here (a click, a played path)
    // leaves no pointer resting on the editor: a live one says where it is with its release.
    const bool held = frame && frame->getMouseDownView();
    pointerAt(held ? &where : nullptr);
    return 1;
}

void AEffGUIEditor::mouseEvent(EventRef event) {
    if (!frame) return;
    const UInt32 kind = GetEventKind(event);
    if (kind == kEventMouseExited) {
        pointerAt(nullptr);
        return;
    }
    Point global{};
    if (GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof global,
                          nullptr, &global) != noErr)
        return;
    frame->setSystemWindow(systemWindow);
    CPoint where = framePoint(global);
    switch (kind) {
    case kEventMouseDragged:
        frame->onMouseMoved(where, buttonsOf(event, 1));
        break;
    case kEventMouseMoved:
        frame->onMouseMoved(where, buttonsOf(event, 0));
        break;
    case kEventMouseUp:
        frame->onMouseUp(where, buttonsOf(event, 0));
        break;
    case kEventMouseWheelMoved: {
        SInt32 delta = 0;
        GetEventParameter(event, kEventParamMouseWheelDelta, typeSInt32, nullptr, sizeof delta,
                          nullptr, &delta);
        if (delta) frame->onWheel(where, float(delta), buttonsOf(event, 0));
        break;
    }
    default:
        return;
    }
    pointerAt(&where);
}

void AEffGUIEditor::idle() {
    if (frame) frame->setSystemWindow(systemWindow);
    if (updateFlag.exchange(0, std::memory_order_relaxed)) update();
    if (frame) frame->idle();
}

void AEffGUIEditor::doIdleStuff() {
    UInt32 now = nowMilliseconds();
    if (now < lastTicks) {
        RunCurrentEventLoop(0.004);
        now += 4;
        if (now < lastTicks - 50) return;
    }
    idle();
    const EventTypeSpec updates[] = {{kEventClassWindow, kEventWindowUpdate},
                                     {kEventClassWindow, kEventWindowDrawContent}};
    EventRef event = nullptr;
    if (ReceiveNextEvent(2, updates, kEventDurationNoWait, true, &event) == noErr && event) {
        SendEventToEventTarget(event, GetEventDispatcherTarget());
        ReleaseEvent(event);
    }
    lastTicks = now + 100;
    if (AudioEffectX* e = getEffectLink()) e->masterIdle();
}

SInt32 AEffGUIEditor::sizeWindow(SInt32 width, SInt32 height) {
    const SInt32 oldWidth = rect.right - rect.left;
    const SInt32 oldHeight = rect.bottom - rect.top;
    Rect port{};
    GetWindowPortBounds(systemWindow, &port);
    const SInt32 w0 = port.right - port.left, h0 = port.bottom - port.top;
    if (!frame) return 1;
    SizeControl(GetCarbonPane(), SInt16(width), SInt16(height));
    draw(nullptr);
    GetWindowPortBounds(systemWindow, &port);
    const SInt32 w1 = port.right - port.left, h1 = port.bottom - port.top;
    if (w1 == w0 && h1 == h0) {
        AudioEffectX* e = getEffectLink();
        if (!e || !e->hostIsLogic()) return 1;
        SizeWindow(systemWindow, SInt16(w1 - oldWidth + width), SInt16(h1 - oldHeight + height),
                   true);
    }
    rect.right = SInt16(rect.left + width);
    rect.bottom = SInt16(rect.top + height);
    return 0;
}

OSStatus apAUControlHandler(EventHandlerCallRef, EventRef event, void* userData) {
    auto* editor = static_cast<AEffGUIEditor*>(userData);
    if (!editor) return eventNotHandledErr;
    if (GetEventClass(event) == kEventClassMouse) {
        editor->mouseEvent(event);
        return eventNotHandledErr;
    }
    switch (GetEventKind(event)) {
    case kEventWindowClickContentRgn: {
        Point where{};
        GetGlobalMouse(&where);
        Rect bounds{};
        GetWindowBounds(editor->systemWindow, kWindowGlobalPortRgn, &bounds);
        editor->mouse(where.h - bounds.left, where.v - bounds.top);
        break;
    }
    case kEventWindowDrawContent:
        editor->draw(nullptr);
        break;
    default:
        break;
    }
    return eventNotHandledErr;
}

void checkParamAction(EventLoopTimerRef, void* userData) {
    auto* editor = static_cast<AEffGUIEditor*>(userData);
    if (!editor) return;
    if (editor->startupTicks <= 10) {
        ++editor->startupTicks;
        return;
    }
    if (editor->drawState == 1) {
        editor->draw(nullptr);
        editor->drawState = 2;
    }
    editor->idle();
}

// ---- the plug-in's bundle ----

CFBundleRef _CFXBundleCreateFromImageName(CFAllocatorRef allocator, const char* imagePath) {
    if (!imagePath) return nullptr;
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        allocator, reinterpret_cast<const UInt8*>(imagePath), CFIndex(std::strlen(imagePath)),
        false);
    for (int i = 0; i < 3 && url; ++i) {
        CFURLRef up = CFURLCreateCopyDeletingLastPathComponent(allocator, url);
        CFRelease(url);
        url = up;
    }
    if (!url) return nullptr;
    CFBundleRef bundle = CFBundleCreate(allocator, url);
    CFRelease(url);
    return bundle;
}

namespace {
struct ImageSearch {
    const void* ownBase;
    const char* path;
};
} // namespace

// Every open editor holds one share of the bundle reference; the last to go releases it, so
// an editor opened after another was closed never meets a released bundle.
namespace {
int gBundleUsers = 0;
} // namespace

void InitMachOLibrary() {
    ++gBundleUsers;
    if (gBundleRef) return;
    // This code's own image: the shared object it was loaded from.
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&InitMachOLibrary), &self) || !self.dli_fbase) return;
    ImageSearch search{self.dli_fbase, nullptr};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* s = static_cast<ImageSearch*>(data);
            // The first image is the host program itself; it is not looked at.
            if (!info->dlpi_name || !info->dlpi_name[0]) return 0;
            if (reinterpret_cast<const void*>(info->dlpi_addr) != s->ownBase) return 0;
            s->path = info->dlpi_name;
            return 1;
        },
        &search);
    if (!search.path) return;
    gBundleRef = _CFXBundleCreateFromImageName(nullptr, search.path);
}

void ExitMachOLibrary() {
    if (gBundleUsers > 0 && --gBundleUsers == 0 && gBundleRef) {
        CFRelease(gBundleRef);
        gBundleRef = nullptr;
    }
}
