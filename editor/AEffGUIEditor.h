// The VST-style editor base over the Audio Unit Carbon view.
//
// The host opens the view for one effect instance; CreateUI finds the effect through its
// private instance property, links the two both ways, lets the concrete editor build its
// VSTGUI frame (open), and installs a window handler (clicks, draw requests, and the mouse
// events that carry a drag on, the wheel and the pointer's moves) and a 15 ms timer that
// draws the frame once after 11 start-up ticks and then redraws what changed. No handler
// waits for a later event: a drag goes on one window event at a time, so the host's own work
// goes on while a control is held.
// Whichever of effect and editor is destroyed first clears the other's link.
//
// Threads: everything runs on the thread of the host's event loop that created the view,
// except setParameter and update, which may come from any thread on which the effect's
// parameters change, the render thread included; they only record the change. The effect
// makes those calls inside an EditorUse, and the editor detaches (waiting out such calls)
// before it takes its frame apart.
#pragma once

#include "adapter/AEffEditor.h"
#include "adapter/VstTypes.h"
#include "platform/audiounit/AUCarbonViewBase.h"
#include "platform/carbon/Carbon.h"
#include "platform/vstgui/vstgui.h"

#include <atomic>

class AudioEffectX;

typedef struct OpaqueEventHandlerRef* EventHandlerRef;
typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef, EventRef, void*);

class AEffGUIEditor : public AUCarbonViewBase, public VSTGUIEditorInterface, public AEffEditor {
public:
    explicit AEffGUIEditor(ComponentInstance instance);
    ~AEffGUIEditor() override;

    OSStatus Version() override { return 1; }
    OSStatus CreateUI(Float32 xOffset, Float32 yOffset) override;

    // The VST-style editor operations, in slot order.
    virtual SInt32 onKeyDown(VstKeyCode& keyCode);
    virtual SInt32 onKeyUp(VstKeyCode& keyCode);
    // Records the window; the concrete editor calls this first, then builds its frame.
    virtual SInt32 open(void* window);
    virtual SInt32 getRect(ERect** outRect);
    virtual void close() {} // the concrete editor releases its frame
    virtual void idle();
    void resume() override {}
    void update() override {}
    virtual SInt32 beginEdit(SInt32 index);
    virtual SInt32 endEdit(SInt32 index);
    virtual SInt32 setKnobMode(SInt32 mode);
    // Any thread: a parameter of the effect changed. The base does nothing.
    void setParameter(SInt32 /*index*/, float /*value*/) override {}
    virtual void postUpdate() { updateFlag.store(1, std::memory_order_relaxed); }
    virtual SInt32 onWheel(float distance);

    // The effect, asked of the host anew through the unit's instance property; null when the
    // request fails.
    AudioEffectX* getEffect();
    // The same, with the status of the host's answer.
    OSStatus lookUpEffect(AudioEffectX*& found);
    void draw(ERect* ignored);
    // A press at window position (x, y). A control that tracks the press follows the steps a
    // scripted mouse has queued and ends at their end; with a live mouse it goes on with the
    // window's mouse events. Returns at once either way: nothing waits for the release.
    SInt32 mouse(SInt32 x, SInt32 y);
    // A mouse event of the window (a move, a drag, a release, the wheel, the pointer leaving):
    // to the frame at the event's position.
    void mouseEvent(EventRef event);
    // Idle work while a control holds the mouse: runs the event loop briefly, redraws, and
    // every 50 ms or so serves pending window events and the effect's idle.
    void doIdleStuff();
    SInt32 sizeWindow(SInt32 width, SInt32 height) override;
    void preparePort();
    void finishPort() {}

    // The effect this editor belongs to (null once the effect is gone).
    AudioEffectX* getEffectLink() const { return effect.load(std::memory_order_relaxed); }
    CFrame* getFrame() const { return frame; }
    SInt32 getDrawState() const { return drawState; }

    static SInt32 knobMode;

    // AEffEditor: what the effect asks of its editor.
    void effectGone() override { effect.store(nullptr, std::memory_order_relaxed); }
    AUParameterListenerRef parameterListener() const override { return GetParameterListener(); }
    void reportGesture(AudioUnitParameterID id, AudioUnitCarbonViewEventID event) override;

    // VSTGUIEditorInterface: the frame's calls.
    void frameBeginEdit(long tag) override;
    void frameEndEdit(long tag) override;
    void frameDoIdleStuff() override { doIdleStuff(); }

protected:
    // Detaches from the effect and waits until no other thread is inside a call from it; a
    // concrete editor calls this before it takes its frame apart.
    void detachFromEffect();
    // Where the pointer is after a mouse event, in frame coordinates; null once it has left the
    // window. The base does nothing.
    virtual void pointerAt(const CPoint* /*where*/) {}
    // A global mouse position in frame coordinates.
    CPoint framePoint(Point global) const;

    friend OSStatus apAUControlHandler(EventHandlerCallRef, EventRef, void*);
    friend void checkParamAction(EventLoopTimerRef, void*);

    SInt32 xOffset = 0;
    SInt32 yOffset = 0;
    std::atomic<AudioEffectX*> effect{nullptr};
    CFrame* frame = nullptr;
    ERect rect{};
    SInt32 drawState = 0;
    SInt32 startupTicks = 0;
    std::atomic<SInt32> updateFlag{0};
    UInt32 lastTicks = 0;
    WindowRef systemWindow = nullptr;
    EventHandlerProcPtr handlerCallback = nullptr;
    EventHandlerRef handlerRef = nullptr;
    EventLoopTimerRef timerRef = nullptr;
};

// The window's event handler: clicks in the content and draw requests; never handles an
// event itself, so the host's own handling goes on.
OSStatus apAUControlHandler(EventHandlerCallRef callRef, EventRef event, void* userData);
// The editor's 15 ms timer (userData the editor): after 11 start-up ticks draws the frame
// once, then lets idle redraw the controls whose parameters changed.
void checkParamAction(EventLoopTimerRef timer, void* userData);

// Finds the plug-in's own file among the loaded images and makes gBundleRef its bundle (the
// name is the Mac's, where the image is a Mach-O library); one call per editor.
void InitMachOLibrary();
// Undoes one InitMachOLibrary; the last releases gBundleRef.
void ExitMachOLibrary();
// The bundle three path components above an image file (its executable folder's bundle).
CFBundleRef _CFXBundleCreateFromImageName(CFAllocatorRef allocator, const char* imagePath);
