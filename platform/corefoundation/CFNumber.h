// Numbers and the two Boolean constants.
//
// A number keeps its value as a 64-bit integer or a 64-bit float. Integers and floats of the
// same value are equal under CFEqual and hash alike, so 1 and 1.0 find the same dictionary
// entry.
#pragma once

#include "platform/corefoundation/CFBase.h"

typedef const struct __CFBoolean* CFBooleanRef;
typedef const struct __CFNumber* CFNumberRef;

// The two Boolean values; constants that exist for the life of the process.
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;

CFTypeID CFBooleanGetTypeID();
Boolean CFBooleanGetValue(CFBooleanRef boolean);

typedef CFIndex CFNumberType;
enum : CFNumberType {
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberCharType = 7,
    kCFNumberShortType = 8,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
    kCFNumberCFIndexType = 14,
    kCFNumberNSIntegerType = 15,
    kCFNumberCGFloatType = 16,
    kCFNumberMaxType = 16,
};

CFTypeID CFNumberGetTypeID();

// Reads the value at valuePtr as theType. Null for an unknown type or a null valuePtr.
CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType theType, const void* valuePtr);

Boolean CFNumberIsFloatType(CFNumberRef number);

// Writes the value converted to theType. Returns false when the conversion loses something
// (a fraction, a value out of the type's range, float precision); the nearest value it could
// convert to is written all the same (NaN to an integer writes 0).
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);
