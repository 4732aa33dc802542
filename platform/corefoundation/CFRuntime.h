// Internal: the object header every CoreFoundation stand-in type derives from.
#pragma once

#include "platform/corefoundation/CFBase.h"

#include <atomic>
#include <utility>

enum : CFTypeID {
    kCFTypeIDString = 7,
    kCFTypeIDNumber = 22,
    kCFTypeIDBoolean = 21,
    kCFTypeIDData = 20,
    kCFTypeIDArray = 19,
    kCFTypeIDDictionary = 18,
    kCFTypeIDURL = 29,
    kCFTypeIDBundle = 31,
    kCFTypeIDError = 33,
};

// Selects the constructor of objects that exist from load time on (kCFBooleanTrue and the
// like): it is constexpr, so such objects are ready before any static initialiser runs.
struct __CFConstantTag {};

struct __CFType {
    explicit __CFType(CFTypeID id);
    constexpr __CFType(CFTypeID id, __CFConstantTag) : typeID(id), immortal(true) {}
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

// Owns one reference and releases it when it goes out of scope; for code that may leave a
// function early with objects half built.
template <class Ref> class CFOwned {
public:
    CFOwned() = default;
    explicit CFOwned(Ref ref) : ref_(ref) {}
    CFOwned(CFOwned&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
    CFOwned& operator=(CFOwned&& other) noexcept {
        reset(std::exchange(other.ref_, nullptr));
        return *this;
    }
    ~CFOwned() { reset(); }

    Ref get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }
    // Hands the reference over to the caller.
    Ref release() { return std::exchange(ref_, nullptr); }
    void reset(Ref ref = nullptr) {
        if (ref_) CFRelease(ref_);
        ref_ = ref;
    }

private:
    Ref ref_ = nullptr;
};
