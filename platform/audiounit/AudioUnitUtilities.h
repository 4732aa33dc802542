// Parameter services of the audio toolbox: listeners that hear of parameter changes, setting a
// parameter with notification, and the handle type that names one parameter.
//
// Notifications are delivered on the thread that sets the parameter, before AUParameterSet
// returns; a listener's interval and run loop are recorded but do not delay delivery.
#pragma once

#include "platform/audiounit/AUComponent.h"

typedef struct AUListenerBase* AUParameterListenerRef;
typedef struct __CFRunLoop* CFRunLoopRef;

typedef void (*AUParameterListenerProc)(void* inRefCon, void* inObject,
                                        const AudioUnitParameter* inParameter,
                                        AudioUnitParameterValue inValue);

OSStatus AUListenerCreate(AUParameterListenerProc proc, void* refCon, CFRunLoopRef runLoop,
                          CFStringRef runLoopMode, Float32 notificationInterval,
                          AUParameterListenerRef* outListener);
OSStatus AUListenerDispose(AUParameterListenerRef listener);
// object is handed back to the proc; a listener hears only the parameters added to it.
OSStatus AUListenerAddParameter(AUParameterListenerRef listener, void* object,
                                const AudioUnitParameter* parameter);

// Sets the parameter on its unit, then tells every listener of it except sendingListener.
OSStatus AUParameterSet(AUParameterListenerRef sendingListener, void* sendingObject,
                        const AudioUnitParameter* parameter, AudioUnitParameterValue value,
                        UInt32 bufferOffsetInFrames);