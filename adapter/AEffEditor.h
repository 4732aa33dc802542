// The editor as the effect base sees it: what the effect tells its editor and the few things
// it asks of it. The editor implements it; the effect and the adapter know nothing more of
// the editor, so neither includes nor links the editor's code.
//
// Threads: setParameter, update and resume come from any thread on which the effect's
// parameters or programs change (the render thread included), always inside an
// AudioEffectX::EditorUse, and only record the change; the rest run on the editor's
// event-loop thread.
#pragma once

#include "adapter/VstTypes.h"
#include "platform/audiounit/AudioUnitCarbonView.h"
#include "platform/audiounit/AudioUnitUtilities.h"

class AEffEditor {
public:
    virtual ~AEffEditor() = default;

    // Any thread: a parameter of the effect changed.
    virtual void setParameter(SInt32 index, float value) = 0;
    // Any thread: the programs changed (a program chosen, a name set).
    virtual void update() = 0;
    // Any thread: the effect asks for its display to be redrawn.
    virtual void resume() = 0;

    // Editor thread: the effect is being destroyed; the editor forgets it.
    virtual void effectGone() = 0;
    // Editor thread: the host's window should take this size; non-zero when it did.
    virtual SInt32 sizeWindow(SInt32 width, SInt32 height) = 0;
    // Editor thread: the listener with which the editor's own parameter changes are set on the
    // unit, so that the editor is not told of them again.
    virtual AUParameterListenerRef parameterListener() const = 0;
    // Editor thread: tells the host that a gesture on a parameter began or ended.
    virtual void reportGesture(AudioUnitParameterID id, AudioUnitCarbonViewEventID event) = 0;
};
