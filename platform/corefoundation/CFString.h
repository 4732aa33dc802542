// Unicode strings (stored as UTF-16 code units, as on the Mac).
#pragma once

#include "platform/corefoundation/CFBase.h"

#include <string>

typedef UInt32 CFStringEncoding;
enum : CFStringEncoding {
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
};

CFTypeID CFStringGetTypeID();

// An immortal string for a literal; the same text always gives the same object.
CFStringRef __CFStringMakeConstantString(const char* utf8);
#define CFSTR(s) __CFStringMakeConstantString("" s "")

// Null when the bytes are not valid text in the encoding.
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                      CFStringEncoding encoding);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef str);

// Length in UTF-16 code units.
CFIndex CFStringGetLength(CFStringRef str);

// Writes the text and a terminator into buffer. False, with an empty text written where
// there is room for it, when a character has no form in the encoding or the text and its
// terminator do not fit into bufferSize bytes.
Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding);
// The longest prefix that converts and fits, terminated; returns the number of UTF-16 units
// converted. Never fails: an empty text is the least it writes (bufferSize > 0).
CFIndex CFStringGetCStringPrefix(CFStringRef str, char* buffer, CFIndex bufferSize,
                                 CFStringEncoding encoding);
// The worst-case byte count for length UTF-16 units in the encoding, terminator excluded.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);

// Not a Mac call: the UTF-8 text of value for our own C++ code. Empty, with *ok false where
// ok is given, when value is null, not a string, or holds a unit UTF-8 cannot carry (a lone
// surrogate).
std::string CFStringGetStdString(CFTypeRef value, bool* ok = nullptr);
