// Ordered collections of values, immutable or mutable.
//
// How an array treats its values is set by the callbacks given at creation:
// kCFTypeArrayCallBacks retains each CF object put in and releases it when it leaves, and
// compares values with CFEqual. A null callbacks pointer makes the values plain pointers that
// are neither retained nor released and compare by address (a host receives its preset list
// as an array of AUPreset pointers this way). The mutating calls do nothing on an array created
// immutable, and indexes outside the array are ignored (reads give null).
#pragma once

#include "platform/corefoundation/CFBase.h"

typedef const struct __CFArray* CFArrayRef;
typedef struct __CFArray* CFMutableArrayRef;

typedef const void* (*CFArrayRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFArrayReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFArrayCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFArrayEqualCallBack)(const void* value1, const void* value2);

struct CFArrayCallBacks {
    CFIndex version;
    CFArrayRetainCallBack retain;
    CFArrayReleaseCallBack release;
    CFArrayCopyDescriptionCallBack copyDescription;
    CFArrayEqualCallBack equal;
};

extern const CFArrayCallBacks kCFTypeArrayCallBacks;

CFTypeID CFArrayGetTypeID();

CFArrayRef CFArrayCreateCopy(CFAllocatorRef alloc, CFArrayRef theArray);
// The callbacks are copied; the array keeps its own. capacity is a hint; the array grows as
// needed.
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                       const CFArrayCallBacks* callBacks);

CFIndex CFArrayGetCount(CFArrayRef theArray);
// The value is not retained for the caller.
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);

void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value);
