// Property lists: trees of dictionaries, arrays, strings, data, numbers and Booleans, read
// from XML or binary form and written as XML.
//
// Reading takes data from outside as hostile: every length, offset and reference is checked,
// and anything malformed gives null with an error that says where and what (the XML reader
// names the line). The XML reader knows the five predefined entities and character
// references only; it refuses a DOCTYPE that declares anything and any other entity. Dates,
// binary UIDs and sets are refused, as are integers beyond the signed 64-bit range.
//
// Any thread, on trees that no other thread changes meanwhile. Reading and writing allocate:
// never on the render thread.
#pragma once

#include "platform/corefoundation/CFArray.h"
#include "platform/corefoundation/CFData.h"
#include "platform/corefoundation/CFDictionary.h"
#include "platform/corefoundation/CFError.h"
#include "platform/corefoundation/CFNumber.h"
#include "platform/corefoundation/CFString.h"

typedef CFTypeRef CFPropertyListRef;

typedef CFIndex CFPropertyListFormat;
enum : CFPropertyListFormat {
    kCFPropertyListOpenStepFormat = 1,
    kCFPropertyListXMLFormat_v1_0 = 100,
    kCFPropertyListBinaryFormat_v1_0 = 200,
};

typedef CFOptionFlags CFPropertyListMutabilityOptions;
enum : CFPropertyListMutabilityOptions {
    kCFPropertyListImmutable = 0,
    kCFPropertyListMutableContainers = 1,
    kCFPropertyListMutableContainersAndLeaves = 2,
};

// Error codes, in kCFErrorDomainCocoa.
enum : CFIndex {
    kCFPropertyListReadCorruptError = 3840,        // malformed data
    kCFPropertyListReadUnknownVersionError = 3841, // a binary form other than bplist00
    kCFPropertyListWriteStreamError = 3851,        // an object or format that cannot be written
};

// Limits of the readers and the writer: containers nest at most this deep (the top-level
// container is level 1), and data to read is at most this many bytes.
static const CFIndex kCFPropertyListMaxDepth = 64;
static const CFIndex kCFPropertyListMaxDataSize = CFIndex(16) * 1024 * 1024;

// Reads an XML or binary property list. options is a CFPropertyListMutabilityOptions value.
// On success the format found is stored in *format (if given); on failure the result is null
// and *error (if given) receives a new error the caller releases.
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef alloc, CFDataRef data,
                                               CFOptionFlags options, CFPropertyListFormat* format,
                                               CFErrorRef* error);

// Writes propertyList as an XML document in the form Mac OS X writes: the plist DOCTYPE, tab
// indentation, dictionary keys in sorted order, data in base64. Only
// kCFPropertyListXMLFormat_v1_0 can be written. Null, with *error set, when the tree holds
// something that is no property-list value, a key that is not a string, a string with a lone
// surrogate, or nests too deep (a container that holds itself included).
CFDataRef CFPropertyListCreateData(CFAllocatorRef alloc, CFPropertyListRef propertyList,
                                   CFPropertyListFormat format, CFOptionFlags options,
                                   CFErrorRef* error);
