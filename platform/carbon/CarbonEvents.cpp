// Events, event targets and handler dispatch.
#include "platform/carbon/CarbonInternal.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// The dispatcher target lives for the process and is never put in gTargets; isTargetAlive answers
// for it without locking.
OpaqueEventTargetRef gDispatcherTarget{TargetKind::Dispatcher, nullptr, {}};

// Window targets alive now, and the handlers installed anywhere. Event-loop threads of several
// windows may install handlers, so the registries are guarded.
std::mutex gRegistryMutex;
// gTargets holds the live window targets; gHandlers holds the raw pointers of installed handlers,
// which RemoveEventHandler uses to reject unknown or repeated removals.
std::set<EventTargetRef> gTargets;
std::set<EventHandlerRef> gHandlers;

using Snapshot = std::vector<std::shared_ptr<OpaqueEventHandlerRef>>;

bool matches(const OpaqueEventHandlerRef& handler, EventRef event) {
    // A handler installed with no types matches no event.
    return std::any_of(handler.types.begin(), handler.types.end(), [&](const EventTypeSpec& t) {
        return t.eventClass == event->eventClass && t.eventKind == event->eventKind;
    });
}

// What a target does with an event that none of its handlers took.
OSStatus standardHandling(EventTargetRef target, EventRef event) {
    // A window update that no handler took becomes a draw-content event naming the window, sent to
    // that same window target, and the update then counts as handled; every other event stays
    // unhandled.
    if (target->kind == TargetKind::Window && event->eventClass == kEventClassWindow &&
        event->eventKind == kEventWindowUpdate) {
        WindowRef window = static_cast<WindowRef>(target->owner);
        EventRef draw = nullptr;
        CreateEvent(nullptr, kEventClassWindow, kEventWindowDrawContent, GetCurrentEventTime(),
                    kEventAttributeNone, &draw);
        SetEventParameter(draw, kEventParamDirectObject, typeWindowRef, sizeof(void*), &window);
        SendEventToEventTarget(draw, target);
        // The analyser takes the event's reference count for a free inside the send.
        ReleaseEvent(draw); // NOLINT(clang-analyzer-cplusplus.NewDelete)
        return noErr;
    }
    return eventNotHandledErr;
}

// The target an event goes on to when target leaves it; null at the top.
EventTargetRef enclosingTarget(EventTargetRef target, EventRef event) {
    // Windows end the chain. The dispatcher passes an event on to its post target if that is still
    // alive, else to the window given as direct object if that window is valid.
    switch (target->kind) {
    case TargetKind::Window:
        return nullptr;
    case TargetKind::Dispatcher: {
        EventTargetRef posted = nullptr;
        if (carbon::readParameter(event, kEventParamPostTarget, typeEventTargetRef, &posted,
                                  sizeof(void*)) &&
            carbon::isTargetAlive(posted))
            return posted;
        WindowRef window = nullptr;
        if (carbon::readParameter(event, kEventParamDirectObject, typeWindowRef, &window,
                                  sizeof(void*)) &&
            IsValidWindowPtr(window))
            return &window->target;
        return nullptr;
    }
    }
    return nullptr;
}

} // namespace

// A handler receives this record, which places it in the current dispatch: the target, the
// snapshot being walked and its own index.
struct OpaqueEventHandlerCallRef {
    EventTargetRef target;
    const Snapshot* snapshot;
    size_t index; // the handler being called; older ones come below it
};

namespace {

// Runs the handlers snapshot[from - 1] down to snapshot[0], then the target's standard
// handling. Stops early when a handler answers or its target goes away under it.
OSStatus runTarget(EventTargetRef target, const Snapshot& snapshot, size_t from, EventRef event) {
    // The post-decrement walks from from - 1 down to 0, so the newest handler runs first. Handlers
    // removed during dispatch are still in the snapshot, and their removed flag skips them.
    for (size_t i = from; i-- > 0;) {
        const auto& handler = snapshot[i];
        if (handler->removed || !matches(*handler, event)) continue;
        OpaqueEventHandlerCallRef call{target, &snapshot, i};
        OSStatus result = handler->proc(&call, event, handler->userData);
        // Any result other than eventNotHandledErr ends the walk, error codes included, as does
        // the target being unregistered inside the handler.
        if (result != eventNotHandledErr || !carbon::isTargetAlive(target)) return result;
    }
    return standardHandling(target, event);
}

} // namespace

namespace carbon {

void registerTarget(EventTargetRef target) {
    std::lock_guard lock(gRegistryMutex);
    gTargets.insert(target);
}

void unregisterTarget(EventTargetRef target) {
    std::lock_guard lock(gRegistryMutex);
    gTargets.erase(target);
    // Marking each handler removed makes dispatches already under way skip it; the snapshots they
    // hold keep the records alive after the list is cleared.
    for (auto& handler : target->handlers) {
        handler->removed = true;
        gHandlers.erase(handler.get());
    }
    target->handlers.clear();
}

bool isTargetAlive(EventTargetRef target) {
    if (target == &gDispatcherTarget) return true;
    std::lock_guard lock(gRegistryMutex);
    return gTargets.count(target) != 0;
}

bool readParameter(EventRef event, EventParamName name, EventParamType type, void* out,
                   ByteCount size) {
    auto it = event->parameters.find(name);
    // Type and byte size must both match exactly, so a parameter stored with another size reads as
    // absent.
    if (it == event->parameters.end() || it->second.type != type || it->second.data.size() != size)
        return false;
    std::memcpy(out, it->second.data.data(), size);
    return true;
}

} // namespace carbon

// The allocator, time and attributes are ignored; the event starts with one reference, owned by
// the caller.
OSStatus CreateEvent(CFAllocatorRef, UInt32 inClassID, UInt32 inKind, EventTime, EventAttributes,
                     EventRef* outEvent) {
    if (!outEvent) return paramErr;
    auto* event = new OpaqueEventRef;
    event->eventClass = inClassID;
    event->eventKind = inKind;
    *outEvent = event;
    return noErr;
}

EventRef RetainEvent(EventRef inEvent) {
    if (inEvent) inEvent->retainCount.fetch_add(1, std::memory_order_relaxed);
    return inEvent;
}

void ReleaseEvent(EventRef inEvent) {
    // Only the release that takes the count from 1 to 0 deletes; the acquire-release order makes
    // the other threads' writes to the event visible before the delete.
    if (inEvent && inEvent->retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete inEvent;
}

UInt32 GetEventClass(EventRef inEvent) {
    return inEvent ? inEvent->eventClass : 0;
}
UInt32 GetEventKind(EventRef inEvent) {
    return inEvent ? inEvent->eventKind : 0;
}
OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType,
                           ByteCount inSize, const void* inDataPtr) {
    if (!inEvent || (inSize != 0 && !inDataPtr)) return paramErr;
    const auto* bytes = static_cast<const UInt8*>(inDataPtr);
    // Setting a name again replaces the earlier value; a size of 0 with null data stores an empty
    // parameter.
    inEvent->parameters[inName] = {inType, std::vector<UInt8>(bytes, bytes + inSize)};
    return noErr;
}

OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, ByteCount inBufferSize,
                           ByteCount* outActualSize, void* outData) {
    if (!inEvent) return paramErr;
    auto it = inEvent->parameters.find(inName);
    if (it == inEvent->parameters.end()) return eventParameterNotFoundErr;
    const auto& parameter = it->second;
    // typeWildCard accepts any stored type; no conversion is ever made.
    if (inDesiredType != typeWildCard && inDesiredType != parameter.type) return errAECoercionFail;
    if (outActualType) *outActualType = parameter.type;
    if (outActualSize) *outActualSize = parameter.data.size();
    // At most the buffer's size is copied, while the actual size reports the full length, so a
    // 16-byte parameter read into an 8-byte buffer copies 8 bytes and reports 16.
    if (outData)
        std::memcpy(outData, parameter.data.data(),
                    std::min(inBufferSize, ByteCount(parameter.data.size())));
    return noErr;
}

EventTargetRef GetEventDispatcherTarget() {
    return &gDispatcherTarget;
}

OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler,
                             ItemCount inNumTypes, const EventTypeSpec* inList, void* inUserData,
                             EventHandlerRef* outRef) {
    if (!inTarget || !inHandler || (inNumTypes != 0 && !inList)) return paramErr;
    if (!carbon::isTargetAlive(inTarget)) return paramErr;
    auto handler = std::make_shared<OpaqueEventHandlerRef>();
    handler->target = inTarget;
    handler->proc = inHandler;
    // A type count of 0 is allowed and gives a handler that matches nothing.
    handler->types.assign(inList, inList + inNumTypes);
    handler->userData = inUserData;
    {
        std::lock_guard lock(gRegistryMutex);
        gHandlers.insert(handler.get());
    }
    // Appending puts the new handler first in dispatch order, ahead of those installed earlier.
    inTarget->handlers.push_back(handler);
    if (outRef) *outRef = handler.get();
    return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef) {
    {
        std::lock_guard lock(gRegistryMutex);
        // The erase is the validity check, so a handler already removed, or dropped by
        // unregisterTarget, returns paramErr.
        if (gHandlers.erase(inHandlerRef) == 0) return paramErr;
    }
    inHandlerRef->removed = true;
    auto& handlers = inHandlerRef->target->handlers;
    // The last reference may be a dispatch snapshot; the record lives until that ends.
    handlers.erase(std::find_if(handlers.begin(), handlers.end(),
                                [&](const auto& h) { return h.get() == inHandlerRef; }));
    return noErr;
}

OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget) {
    if (!inEvent || !inTarget || !carbon::isTargetAlive(inTarget)) return paramErr;
    RetainEvent(inEvent); // a handler may release the caller's reference
    OSStatus result = eventNotHandledErr;
    for (EventTargetRef target = inTarget; target;) {
        // Each target is walked over a copy of its list, so handlers installed or removed during
        // the walk do not disturb it, and the shared pointers keep removed records alive until the
        // copy goes away.
        Snapshot snapshot = target->handlers;
        result = runTarget(target, snapshot, snapshot.size(), inEvent);
        // The chain stops when a target answers with anything but eventNotHandledErr or is
        // unregistered during its handlers; when no target answers, eventNotHandledErr is
        // returned.
        if (result != eventNotHandledErr || !carbon::isTargetAlive(target)) break;
        target = enclosingTarget(target, inEvent);
    }
    ReleaseEvent(inEvent);
    return result;
}
