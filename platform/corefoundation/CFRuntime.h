// Internal: the object header every CoreFoundation stand-in type derives from.
#pragma once

#include "platform/corefoundation/CFBase.h"

#include <atomic>

enum : CFTypeID {
    kCFTypeIDString = 7,
    kCFTypeIDNumber = 22,
    kCFTypeIDBoolean = 21,
    kCFTypeIDData = 20,
    kCFTypeIDArray = 19,
    kCFTypeIDDictionary = 18,
    kCFTypeIDBundle = 31,
};

struct __CFType {
    explicit __CFType(CFTypeID id);
    __CFType(const __CFType&) = delete;
    __CFType& operator=(const __CFType&) = delete;
    virtual ~__CFType();

    virtual bool equal(const __CFType& other) const { return this == &other; }
    virtual CFHashCode hash() const { return CFHashCode(this); }

    const CFTypeID typeID;
    mutable std::atomic<CFIndex> retainCount{1};
    bool immortal = false; // constant objects ignore retain and release
};

// Makes obj a constant: retain and release no longer touch it and it is never freed.
void __CFMakeImmortal(__CFType* obj);

// Casts a CF reference to its object when it has the expected type, else null.
template <class T> const T* CFCast(CFTypeRef cf, CFTypeID id) {
    auto* obj = static_cast<const __CFType*>(cf);
    return (obj && obj->typeID == id) ? static_cast<const T*>(obj) : nullptr;
}
