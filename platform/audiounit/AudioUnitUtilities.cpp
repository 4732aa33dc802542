/*
 * Keeps one process-wide list of parameter listeners and delivers parameter changes to them
 * synchronously. AUListenerCreate registers a listener, AUListenerAddParameter gives it parameters
 * to watch, and AUListenerDispose removes and deletes it, each under gMutex. AUParameterSet
 * changes the value on the unit first and only then calls notify, which matches listeners by unit,
 * ID, scope and element.
 */
#include "platform/audiounit/AudioUnitUtilities.h"
#include "platform/audiounit/AudioToolbox.h"

#include <algorithm>
#include <mutex>
#include <vector>

struct AUListenerBase {
    AUParameterListenerProc proc;
    void* refCon;
    Float32 interval;
    struct Entry {
        void* object;
        AudioUnitParameter parameter;
    };
    std::vector<Entry> entries;
};

namespace {
std::mutex gMutex; // guards the listener list; never taken on a render thread
std::vector<AUListenerBase*>& listeners() {
    // Allocated once and never deleted, so the list stays usable even during static destruction.
    static auto* list = new std::vector<AUListenerBase*>;
    return *list;
}

bool same(const AudioUnitParameter& a, const AudioUnitParameter& b) {
    return a.mAudioUnit == b.mAudioUnit && a.mParameterID == b.mParameterID &&
           a.mScope == b.mScope && a.mElement == b.mElement;
}

void notify(AUParameterListenerRef sender, const AudioUnitParameter& parameter,
            AudioUnitParameterValue value) {
    struct Call {
        AUParameterListenerProc proc;
        void* refCon;
        void* object;
    };
    // Matching calls are copied out under the lock and made after it is released, so a proc may
    // itself create or dispose listeners or set parameters without deadlocking on gMutex.
    std::vector<Call> calls;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        for (AUListenerBase* l : listeners()) {
            // Skips the listener that made the change, so it does not hear its own change; a null
            // sender skips none.
            if (l == sender) continue;
            for (const auto& e : l->entries)
                if (same(e.parameter, parameter)) calls.push_back({l->proc, l->refCon, e.object});
        }
    }
    for (const auto& c : calls)
        c.proc(c.refCon, c.object, &parameter, value);
}
} // namespace

OSStatus AUListenerCreate(AUParameterListenerProc proc, void* refCon, CFRunLoopRef, CFStringRef,
                          Float32 notificationInterval, AUParameterListenerRef* outListener) {
    if (!proc || !outListener) return paramErr;
    auto* l = new AUListenerBase{proc, refCon, notificationInterval, {}};
    std::lock_guard<std::mutex> lock(gMutex);
    listeners().push_back(l);
    *outListener = l;
    return noErr;
}

OSStatus AUListenerDispose(AUParameterListenerRef listener) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto& list = listeners();
    auto it = std::find(list.begin(), list.end(), listener);
    // An unknown or already disposed listener is left alone and nothing is deleted.
    if (it == list.end()) return paramErr;
    list.erase(it);
    delete listener;
    return noErr;
}

OSStatus AUListenerAddParameter(AUParameterListenerRef listener, void* object,
                                const AudioUnitParameter* parameter) {
    if (!listener || !parameter) return paramErr;
    std::lock_guard<std::mutex> lock(gMutex);
    // Duplicates are not checked: a parameter added twice is reported twice per change.
    listener->entries.push_back({object, *parameter});
    return noErr;
}

OSStatus AUParameterSet(AUParameterListenerRef sendingListener, void*,
                        const AudioUnitParameter* parameter, AudioUnitParameterValue value,
                        UInt32 bufferOffsetInFrames) {
    if (!parameter) return paramErr;
    OSStatus status =
        AudioUnitSetParameter(parameter->mAudioUnit, parameter->mParameterID, parameter->mScope,
                              parameter->mElement, value, bufferOffsetInFrames);
    // A change the unit refuses is not reported to any listener.
    if (status != noErr) return status;
    notify(sendingListener, *parameter, value);
    return noErr;
}
