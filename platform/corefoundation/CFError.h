// Errors: a domain, a code and a dictionary of details, the main one being a description a
// person can read ("line 12: <integer> holds 'abc', not an integer").
#pragma once

#include "platform/corefoundation/CFDictionary.h"

typedef const struct __CFError* CFErrorRef;
typedef CFStringRef CFErrorDomain;

extern const CFErrorDomain kCFErrorDomainPOSIX;
extern const CFErrorDomain kCFErrorDomainOSStatus;
extern const CFErrorDomain kCFErrorDomainCocoa;

// The userInfo key of the description.
extern const CFStringRef kCFErrorLocalizedDescriptionKey;

// userInfo may be null; it is copied.
CFErrorRef CFErrorCreate(CFAllocatorRef alloc, CFErrorDomain domain, CFIndex code,
                         CFDictionaryRef userInfo);
// The description from userInfo, or a generic sentence naming the domain and code.
CFStringRef CFErrorCopyDescription(CFErrorRef err);
