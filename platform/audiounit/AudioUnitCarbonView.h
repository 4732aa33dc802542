// The Carbon view component a host opens for a unit's editor: its selectors, the event
// listener a host installs on a view, and the calls a host makes.
#pragma once

#include "platform/audiounit/AUComponent.h"

typedef ComponentInstance AudioUnitCarbonView;
typedef struct OpaqueWindowPtr* WindowRef;
typedef struct OpaqueControlRef* ControlRef;
typedef UInt32 AudioUnitCarbonViewEventID;

enum : SInt16 {
    kAudioUnitCarbonViewCreateSelect = 0x0301,
    kAudioUnitCarbonViewSetEventListenerSelect = 0x0302,
};

enum : AudioUnitCarbonViewEventID {
    kAudioUnitCarbonViewEvent_MouseDownInControl = 0,
    kAudioUnitCarbonViewEvent_MouseUpInControl = 1,
};

typedef void (*AudioUnitCarbonViewEventListener)(void* inUserData, AudioUnitCarbonView inView,
                                                 const AudioUnitParameter* inParameter,
                                                 AudioUnitCarbonViewEventID inEvent,
                                                 const void* inEventParam);

struct Float32Point {
    Float32 x;
    Float32 y;
};

// Creates the view for unit in window at location with size; outControl receives the pane.
OSStatus AudioUnitCarbonViewCreate(AudioUnitCarbonView view, AudioUnit unit, WindowRef window,
                                   ControlRef parentControl, const Float32Point* location,
                                   const Float32Point* size, ControlRef* outControl);
OSStatus AudioUnitCarbonViewSetEventListener(AudioUnitCarbonView view,
                                             AudioUnitCarbonViewEventListener listener,
                                             void* userData);
