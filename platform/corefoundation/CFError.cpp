/*
 * Error objects that hold a copied domain string, a code and a copied details dictionary, all
 * fixed at creation and released by the destructor. CFErrorCreate checks the argument types before
 * building one. CFErrorCopyDescription takes the description from the details or builds a sentence
 * from the domain and code.
 */
#include "platform/corefoundation/CFError.h"
#include "platform/corefoundation/CFRuntime.h"
#include "platform/corefoundation/CFString.h"

#include <string>

const CFErrorDomain kCFErrorDomainPOSIX = CFSTR("NSPOSIXErrorDomain");
const CFErrorDomain kCFErrorDomainOSStatus = CFSTR("NSOSStatusErrorDomain");
const CFErrorDomain kCFErrorDomainCocoa = CFSTR("NSCocoaErrorDomain");
const CFStringRef kCFErrorLocalizedDescriptionKey = CFSTR("NSLocalizedDescription");

struct __CFError : __CFType {
    // A null info becomes an empty dictionary with the CF callbacks, so userInfo is always a
    // dictionary and lookups in it need no null check.
    __CFError(CFStringRef d, CFIndex c, CFDictionaryRef info)
        : __CFType(kCFTypeIDError), domain(CFStringCreateCopy(nullptr, d)), code(c),
          userInfo(info ? CFDictionaryCreateCopy(nullptr, info)
                        : CFDictionaryCreate(nullptr, nullptr, nullptr, 0,
                                             &kCFTypeDictionaryKeyCallBacks,
                                             &kCFTypeDictionaryValueCallBacks)) {}
    ~__CFError() override {
        CFRelease(domain);
        CFRelease(userInfo);
    }
    bool equal(const __CFType& other) const override {
        auto& o = static_cast<const __CFError&>(other);
        return code == o.code && CFEqual(domain, o.domain) && CFEqual(userInfo, o.userInfo);
    }
    // Hashing only the code keeps equal errors hashing alike, since equal requires equal codes.
    CFHashCode hash() const override { return CFHashCode(code); }

    const CFStringRef domain;
    const CFIndex code;
    const CFDictionaryRef userInfo;
};

namespace {
const __CFError* asError(CFErrorRef e) {
    return CFCast<__CFError>(e, kCFTypeIDError);
}
} // namespace

CFErrorRef CFErrorCreate(CFAllocatorRef, CFErrorDomain domain, CFIndex code,
                         CFDictionaryRef userInfo) {
    if (CFGetTypeID(domain) != CFStringGetTypeID()) return nullptr;
    if (userInfo && CFGetTypeID(userInfo) != CFDictionaryGetTypeID()) return nullptr;
    return new __CFError(domain, code, userInfo);
}

CFStringRef CFErrorCopyDescription(CFErrorRef err) {
    auto* e = asError(err);
    if (!e) return nullptr;
    auto description = CFDictionaryGetValue(e->userInfo, kCFErrorLocalizedDescriptionKey);
    // Both paths give the caller an object it owns: the found description is retained, and the
    // built one is newly created.
    if (CFGetTypeID(description) == CFStringGetTypeID())
        return static_cast<CFStringRef>(CFRetain(description));
    char domain[256];
    CFStringGetCStringPrefix(e->domain, domain, sizeof domain, kCFStringEncodingUTF8);
    // With kCFErrorDomainPOSIX and code 2 this gives "The operation couldn't be completed.
    // (NSPOSIXErrorDomain error 2.)".
    std::string text = "The operation couldn't be completed. (" + std::string(domain) + " error " +
                       std::to_string(e->code) + ".)";
    return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}
