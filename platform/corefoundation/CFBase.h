// Reference-counted objects of the CoreFoundation stand-in.
//
// Every object starts with a retain count of 1 owned by whoever called the Create or Copy
// function; CFRetain adds an owner, CFRelease drops one and frees the object at zero.
// Constant strings (CFSTR) are never freed. Retain and release are atomic and may be used
// from any thread; objects themselves are not synchronised.
#pragma once

#include "platform/corefoundation/MacTypes.h"

typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;
typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;

struct CFRange {
    CFIndex location;
    CFIndex length;
};
inline CFRange CFRangeMake(CFIndex loc, CFIndex len) {
    return CFRange{loc, len};
}

static const CFIndex kCFNotFound = -1;
#define kCFAllocatorDefault ((CFAllocatorRef) nullptr)

CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);
CFTypeID CFGetTypeID(CFTypeRef cf);
Boolean CFEqual(CFTypeRef a, CFTypeRef b);
CFHashCode CFHash(CFTypeRef cf);

// Number of CF objects alive in this process, constant strings excluded. Tests compare it
// before and after a piece of work to prove that every object made was released.
CFIndex CFRuntimeLiveObjectCount();
