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

const CFArrayCallBacks kCFTypeArrayCallBacks = {0, retainValue, releaseValue, nullptr, equalValues};

struct __CFArray : __CFType {
    __CFArray(const CFArrayCallBacks* cb, bool m) : __CFType(kCFTypeIDArray), isMutable(m) {
        if (cb) callBacks = *cb;
    }
    ~__CFArray() override {
        for (const void* v : values)
            drop(v);
    }
    bool equal(const __CFType& other) const override {
        auto& o = static_cast<const __CFArray&>(other);
        if (values.size() != o.values.size()) return false;
        for (size_t k = 0; k < values.size(); ++k)
            if (!same(values[k], o.values[k])) return false;
        return true;
    }
    CFHashCode hash() const override { return values.size(); }

    const void* take(const void* v) const {
        return callBacks && callBacks->retain ? callBacks->retain(nullptr, v) : v;
    }
    void drop(const void* v) const {
        if (callBacks && callBacks->release) callBacks->release(nullptr, v);
    }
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
    return array && array->isMutable ? const_cast<__CFArray*>(array) : nullptr;
}

bool validRange(const __CFArray& a, CFRange r) {
    return r.location >= 0 && r.length >= 0 && size_t(r.location) <= a.values.size() &&
           size_t(r.length) <= a.values.size() - size_t(r.location);
}

bool validIndex(const __CFArray& a, CFIndex idx) {
    return idx >= 0 && size_t(idx) < a.values.size();
}

__CFArray* copyOf(const __CFArray& source, bool isMutable) {
    const CFArrayCallBacks* cb = source.callBacks ? &*source.callBacks : nullptr;
    auto* copy = new __CFArray(cb, isMutable);
    copy->values.reserve(source.values.size());
    for (const void* v : source.values)
        copy->values.push_back(copy->take(v));
    return copy;
}
} // namespace

CFTypeID CFArrayGetTypeID() {
    return kCFTypeIDArray;
}

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks) {
    if (numValues < 0 || (!values && numValues > 0)) return nullptr;
    auto* array = new __CFArray(callBacks, false);
    array->values.reserve(size_t(numValues));
    for (CFIndex k = 0; k < numValues; ++k)
        array->values.push_back(array->take(values[k]));
    return array;
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef theArray) {
    auto* a = asArray(theArray);
    return a ? copyOf(*a, false) : nullptr;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity,
                                       const CFArrayCallBacks* callBacks) {
    auto* array = new __CFArray(callBacks, true);
    if (capacity > 0) array->values.reserve(size_t(capacity));
    return array;
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex, CFArrayRef theArray) {
    auto* a = asArray(theArray);
    return a ? copyOf(*a, true) : nullptr;
}

CFIndex CFArrayGetCount(CFArrayRef theArray) {
    auto* a = asArray(theArray);
    return a ? CFIndex(a->values.size()) : 0;
}

const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
    auto* a = asArray(theArray);
    return a && validIndex(*a, idx) ? a->values[size_t(idx)] : nullptr;
}

void CFArrayGetValues(CFArrayRef theArray, CFRange range, const void** values) {
    auto* a = asArray(theArray);
    if (!a || !values || !validRange(*a, range)) return;
    for (CFIndex k = 0; k < range.length; ++k)
        values[k] = a->values[size_t(range.location + k)];
}

CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef theArray, CFRange range, const void* value) {
    auto* a = asArray(theArray);
    if (!a || !validRange(*a, range)) return kCFNotFound;
    for (CFIndex k = range.location; k < range.location + range.length; ++k)
        if (a->same(a->values[size_t(k)], value)) return k;
    return kCFNotFound;
}

Boolean CFArrayContainsValue(CFArrayRef theArray, CFRange range, const void* value) {
    return CFArrayGetFirstIndexOfValue(theArray, range, value) != kCFNotFound;
}

void CFArrayApplyFunction(CFArrayRef theArray, CFRange range, CFArrayApplierFunction applier,
                          void* context) {
    auto* a = asArray(theArray);
    if (!a || !applier || !validRange(*a, range)) return;
    for (CFIndex k = range.location; k < range.location + range.length; ++k)
        applier(a->values[size_t(k)], context);
}

void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value) {
    if (auto* a = asMutable(theArray)) a->values.push_back(a->take(value));
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value) {
    auto* a = asMutable(theArray);
    if (!a || idx < 0 || size_t(idx) > a->values.size()) return;
    a->values.insert(a->values.begin() + idx, a->take(value));
}

void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value) {
    auto* a = asMutable(theArray);
    if (!a || !validIndex(*a, idx)) return;
    const void* old = a->values[size_t(idx)];
    a->values[size_t(idx)] = a->take(value); // taken first: value may be the same object
    a->drop(old);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx) {
    auto* a = asMutable(theArray);
    if (!a || !validIndex(*a, idx)) return;
    const void* old = a->values[size_t(idx)];
    a->values.erase(a->values.begin() + idx);
    a->drop(old);
}

void CFArrayRemoveAllValues(CFMutableArrayRef theArray) {
    auto* a = asMutable(theArray);
    if (!a) return;
    std::vector<const void*> old;
    old.swap(a->values);
    for (const void* v : old)
        a->drop(v);
}

void CFArrayAppendArray(CFMutableArrayRef theArray, CFArrayRef otherArray, CFRange otherRange) {
    auto* a = asMutable(theArray);
    auto* other = asArray(otherArray);
    if (!a || !other || !validRange(*other, otherRange)) return;
    // Copied out first: otherArray may be theArray itself.
    std::vector<const void*> added(other->values.begin() + otherRange.location,
                                   other->values.begin() + otherRange.location + otherRange.length);
    for (const void* v : added)
        a->values.push_back(a->take(v));
}
