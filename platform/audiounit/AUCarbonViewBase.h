// The base of a unit's Carbon view component: it makes a pane control for the view in the
// host's window, keeps the event listener the host installs, and owns a parameter listener
// that names the view as the sender of the changes it makes.
//
// Threads: everything runs on the thread of the host's event loop that created the view.
#pragma once

#include "platform/audiounit/AudioUnitCarbonView.h"
#include "platform/audiounit/AudioUnitUtilities.h"
#include "platform/audiounit/ComponentBase.h"

typedef struct OpaqueEventRef* EventRef;
typedef struct OpaqueEventHandlerCallRef* EventHandlerCallRef;
typedef struct OpaqueEventLoopTimerRef* EventLoopTimerRef;

class AUCarbonViewBase : public ComponentBase {
public:
    explicit AUCarbonViewBase(ComponentInstance instance, Float32 notificationInterval = 0.1f);
    ~AUCarbonViewBase() override;

    // The view component's request dispatch (create view, set event listener, close, version).
    static ComponentResult ComponentEntryDispatch(ComponentParameters* params,
                                                  AUCarbonViewBase* view);

    // Makes the pane control (0 × 0 at location) in window and calls CreateUI with the
    // offset of the view in the window (0, 0 in a compositing window).
    virtual OSStatus CreateCarbonView(AudioUnit audioUnit, WindowRef window,
                                      ControlRef parentControl, const Float32Point& location,
                                      const Float32Point& size, ControlRef& outPane);
    virtual OSStatus CreateUI(Float32 xOffset, Float32 yOffset);
    virtual bool HandleEvent(EventHandlerCallRef callRef, EventRef event);
    virtual void RespondToEventTimer(EventLoopTimerRef timer);

    void SetEventListener(AudioUnitCarbonViewEventListener listener, void* userData) {
        mEventListener = listener;
        mEventListenerUserData = userData;
    }
    AudioUnitCarbonViewEventListener GetEventListener() const { return mEventListener; }
    void* GetEventListenerUserData() const { return mEventListenerUserData; }
    AUParameterListenerRef GetParameterListener() const { return mParameterListener; }
    AudioUnit GetEditAudioUnit() const { return mEditAudioUnit; }
    WindowRef GetCarbonWindow() const { return mCarbonWindow; }
    ControlRef GetCarbonPane() const { return mCarbonPane; }

protected:
    AudioUnit mEditAudioUnit = nullptr;
    WindowRef mCarbonWindow = nullptr;
    ControlRef mCarbonPane = nullptr;
    AudioUnitCarbonViewEventListener mEventListener = nullptr;
    void* mEventListenerUserData = nullptr;
    AUParameterListenerRef mParameterListener = nullptr;

private:
    static void ParameterListenerDispatcher(void* refCon, void* object,
                                            const AudioUnitParameter* parameter,
                                            AudioUnitParameterValue value);
};
