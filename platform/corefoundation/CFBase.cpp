/*
 * Keeps the process-wide count of live objects and implements retain, release, type, equality and
 * hash on the shared base object. Objects made immortal are left out of both the live count and
 * reference counting.
 */
#include "platform/corefoundation/CFRuntime.h"

namespace {
std::atomic<CFIndex> gLiveObjects{0};
}

__CFType::__CFType(CFTypeID id) : typeID(id) {
    gLiveObjects.fetch_add(1, std::memory_order_relaxed);
}

__CFType::~__CFType() {
    if (!immortal) gLiveObjects.fetch_sub(1, std::memory_order_relaxed);
}

void __CFMakeImmortal(__CFType* obj) {
    if (obj && !obj->immortal) {
        obj->immortal = true;
        // The object leaves the count once here; the destructor then skips its decrement, so it is
        // never subtracted twice.
        gLiveObjects.fetch_sub(1, std::memory_order_relaxed);
    }
}

CFTypeRef CFRetain(CFTypeRef cf) {
    auto* obj = static_cast<const __CFType*>(cf);
    if (obj && !obj->immortal) obj->retainCount.fetch_add(1, std::memory_order_relaxed);
    return cf;
}

void CFRelease(CFTypeRef cf) {
    auto* obj = static_cast<const __CFType*>(cf);
    if (!obj || obj->immortal) return;
    // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
    // owner; acquire-release makes other owners' writes visible before the delete.
    if (obj->retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete obj;
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
    auto* obj = static_cast<const __CFType*>(cf);
    return obj ? obj->typeID : 0;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
    if (a == b) return true;
    auto* x = static_cast<const __CFType*>(a);
    auto* y = static_cast<const __CFType*>(b);
    // The type IDs match before the virtual equal runs, so each type's equal may cast the other
    // object to its own type.
    if (!x || !y || x->typeID != y->typeID) return false;
    return x->equal(*y);
}

CFHashCode CFHash(CFTypeRef cf) {
    auto* obj = static_cast<const __CFType*>(cf);
    return obj ? obj->hash() : 0;
}

CFIndex CFRuntimeLiveObjectCount() {
    return gLiveObjects.load(std::memory_order_relaxed);
}
