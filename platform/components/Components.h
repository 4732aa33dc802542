// The Component Manager: registered components, open instances with their storage, and the
// calls that reach a component's entry function.
//
// A component is registered with a description (type, subtype, manufacturer) and an entry
// function. Opening it makes an instance; every call on the instance goes to the entry with a
// ComponentParameters record and the storage value the component recorded for it at open.
// Registration and instances may be used from any thread; the calls are not serialised.
#pragma once

#include "platform/corefoundation/CFString.h"

#include <cstdint>
#include <type_traits>

typedef struct ComponentRecord* Component;
typedef struct ComponentInstanceRecord* ComponentInstance;
typedef SInt32 ComponentResult;

struct ComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};

enum { kComponentMaxParams = 8 };

// One call of an entry: the selector in `what` and its arguments in call order, each widened
// to a machine word (pointers as pointers, integers and statuses by value, floats by bits).
struct ComponentParameters {
    UInt8 flags;
    UInt8 paramSize; // bytes of arguments: count × sizeof(uintptr_t)
    SInt16 what;
    uintptr_t params[kComponentMaxParams];
};

typedef ComponentResult (*ComponentRoutineProcPtr)(ComponentParameters* params, void* storage);

enum : SInt16 {
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentCanDoSelect = -3,
    kComponentVersionSelect = -4,
    kComponentRegisterSelect = -5,
};

enum : ComponentResult {
    invalidComponentID = -3000,
    badComponentInstance = (ComponentResult)0x80008001,
    badComponentSelector = (ComponentResult)0x80008002,
};

// Registers an entry under a description; the component lives until unregistered. The name and
// version are taken but not kept: nothing asks for them.
Component RegisterComponentEntry(const ComponentDescription* desc, ComponentRoutineProcPtr entry,
                                 CFStringRef name, UInt32 version);
OSErr UnregisterComponent(Component c);

// The next registered component after `previous` (null: the first) whose description matches;
// zero fields of the search description match anything.
Component FindNextComponent(Component previous, const ComponentDescription* looking);

// Opens an instance: the entry receives kComponentOpenSelect with the instance as argument 0
// and must record its storage with SetComponentInstanceStorage. Fails with the entry's status.
OSErr OpenAComponent(Component c, ComponentInstance* outInstance);
// Sends kComponentCloseSelect and forgets the instance.
OSErr CloseComponent(ComponentInstance instance);

void SetComponentInstanceStorage(ComponentInstance instance, void* storage);
void* GetComponentInstanceStorage(ComponentInstance instance);
OSErr GetComponentInstanceDescription(ComponentInstance instance, ComponentDescription* desc);

// Calls the instance's entry with a request; badComponentInstance for an unknown instance.
ComponentResult CallComponentDispatch(ComponentInstance instance, ComponentParameters* params);

// Fills a request from its selector and arguments (integers, pointers, floats).
namespace componentcall {
template <class T> uintptr_t word(T v) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(v);
    else if constexpr (std::is_same_v<T, float>) {
        UInt32 bits;
        static_assert(sizeof bits == sizeof v);
        __builtin_memcpy(&bits, &v, sizeof bits);
        return bits;
    } else
        return static_cast<uintptr_t>(v);
}
template <class... Args> ComponentParameters make(SInt16 what, Args... args) {
    static_assert(sizeof...(Args) <= kComponentMaxParams);
    ComponentParameters p{};
    p.what = what;
    p.paramSize = UInt8(sizeof...(Args) * sizeof(uintptr_t));
    size_t i = 0;
    ((p.params[i++] = word(args)), ...);
    return p;
}
// Reads argument i back as T.
template <class T> T arg(const ComponentParameters* p, size_t i) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(p->params[i]);
    else if constexpr (std::is_same_v<T, float>) {
        UInt32 bits = UInt32(p->params[i]);
        float v;
        __builtin_memcpy(&v, &bits, sizeof v);
        return v;
    } else
        return static_cast<T>(p->params[i]);
}
inline size_t count(const ComponentParameters* p) {
    return p->paramSize / sizeof(uintptr_t);
}
} // namespace componentcall
