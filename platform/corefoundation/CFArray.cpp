/*
 * Each array is a vector of raw pointers plus an optional copy of the callbacks given at creation.
 * Those callbacks decide whether a value is retained on entry and released on exit, and how two
 * values compare. Creating a copy and appending both pass values through take(), and the
 * destructor passes them through drop(). Under retaining callbacks, each array therefore holds one
 * reference per value it contains.
 */
#include "platform/corefoundation/CFArray.h"
#include "platform/corefoundation/CFRuntime.h"

#include <optional>
#include <vector>

namespace {
const void* retainValue(CFAllocatorRef, const void* value) {
    return CFRetain(value);
}
void releaseValue(CFAllocatorRef, const void* value) {
    CFRelease(value);
}
Boolean equalValues(const void* a, const void* b) {
    return CFEqual(a, b);
}
} // namespace

// Version 0 and no copyDescription; CFRetain and CFRelease pass null values through untouched.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, retainValue, releaseValue, nullptr, equalValues};

struct __CFArray : __CFType {
    __CFArray(const CFArrayCallBacks* cb, bool m) : __CFType(kCFTypeIDArray), isMutable(m) {
        if (cb) callBacks = *cb;
    }
    ~__CFArray() override {
        for (const void* v : values)
            drop(v);
    }
    // CFEqual calls this only for two objects of the same type ID, which makes the cast sound;
    // elements are compared with this array's callbacks, not the other's.
    bool equal(const __CFType& other) const override {
        auto& o = static_cast<const __CFArray&>(other);
        if (values.size() != o.values.size()) return false;
        for (size_t k = 0; k < values.size(); ++k)
            if (!same(values[k], o.values[k])) return false;
        return true;
    }
    // The count alone: equal arrays have equal counts, so they always hash alike.
    CFHashCode hash() const override { return values.size(); }

    const void* take(const void* v) const {
        return callBacks && callBacks->retain ? callBacks->retain(nullptr, v) : v;
    }
    void drop(const void* v) const {
        if (callBacks && callBacks->release) callBacks->release(nullptr, v);
    }
    // Identical pointers match even without an equal callback, so arrays of plain pointers compare
    // by address.
    bool same(const void* a, const void* b) const {
        if (a == b) return true;
        return callBacks && callBacks->equal && callBacks->equal(a, b);
    }

    std::optional<CFArrayCallBacks> callBacks; // none: raw pointers
    std::vector<const void*> values;
    const bool isMutable;
};

namespace {
const __CFArray* asArray(CFArrayRef a) {
    return CFCast<__CFArray>(a, kCFTypeIDArray);
}

__CFArray* asMutable(CFMutableArrayRef a) {
    auto* array = asArray(a);
    // The const is removed only for arrays created mutable, which turns every mutating call on an
    // immutable array into a no-op.
    return array && array->isMutable ? const_cast<__CFArray*>(array) : nullptr;
}

bool validIndex(const __CFArray& a, CFIndex idx) {
    return idx >= 0 && size_t(idx) < a.values.size();
}

// An immutable copy holding the same values under the same callbacks.
__CFArray* copyOf(const __CFArray& source) {
    const CFArrayCallBacks* cb = source.callBacks ? &*source.callBacks : nullptr;
    auto* copy = new __CFArray(cb, false);
    copy->values.reserve(source.values.size());
    for (const void* v : source.values)
        copy->values.push_back(copy->take(v));
    return copy;
}
} // namespace

CFTypeID CFArrayGetTypeID() {
    return kCFTypeIDArray;
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef theArray) {
    auto* a = asArray(theArray);
    return a ? copyOf(*a) : nullptr;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity,
                                       const CFArrayCallBacks* callBacks) {
    auto* array = new __CFArray(callBacks, true);
    if (capacity > 0) array->values.reserve(size_t(capacity));
    return array;
}

CFIndex CFArrayGetCount(CFArrayRef theArray) {
    auto* a = asArray(theArray);
    return a ? CFIndex(a->values.size()) : 0;
}

const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
    auto* a = asArray(theArray);
    return a && validIndex(*a, idx) ? a->values[size_t(idx)] : nullptr;
}

void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value) {
    if (auto* a = asMutable(theArray)) a->values.push_back(a->take(value));
}
