// Byte buffers, immutable or mutable.
//
// The mutating calls do nothing on a buffer created immutable. Lengths and ranges outside the
// buffer are refused (nothing is read or written) rather than trusted.
#pragma once

#include "platform/corefoundation/CFBase.h"

typedef const struct __CFData* CFDataRef;
typedef struct __CFData* CFMutableDataRef;

CFTypeID CFDataGetTypeID();

// Copies length bytes; null when length is negative or bytes is null with a positive length.
CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length);
// capacity is a hint; the buffer grows as needed.
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef alloc, CFIndex capacity);

CFIndex CFDataGetLength(CFDataRef theData);
// Never null for a data object, even an empty one; valid until the buffer is next changed.
const UInt8* CFDataGetBytePtr(CFDataRef theData);

void CFDataAppendBytes(CFMutableDataRef theData, const UInt8* bytes, CFIndex length);
// Replaces the bytes in range with newLength bytes from newBytes.
void CFDataReplaceBytes(CFMutableDataRef theData, CFRange range, const UInt8* newBytes,
                        CFIndex newLength);
