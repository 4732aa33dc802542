// Internal: the parts of property-list reading and writing shared by the XML and binary forms.
#pragma once

#include "platform/corefoundation/CFPropertyList.h"
#include "platform/corefoundation/CFRuntime.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace cfplist {

// Thrown inside the readers and the writer only; the public calls turn it into a CFError.
struct Failure : std::runtime_error {
    Failure(CFIndex c, const std::string& message) : std::runtime_error(message), code(c) {}
    CFIndex code;
};

// Makes the objects of a tree being read, mutable or not as the options ask.
class Builder {
public:
    explicit Builder(CFOptionFlags options)
        : mutableContainers(options == kCFPropertyListMutableContainers ||
                            options == kCFPropertyListMutableContainersAndLeaves),
          mutableLeaves(options == kCFPropertyListMutableContainersAndLeaves) {}

    CFPropertyListRef string(std::u16string text) const;
    CFPropertyListRef data(const UInt8* bytes, size_t length) const;
    CFPropertyListRef array(const std::vector<CFOwned<CFTypeRef>>& values) const;
    // keys and values pair up by index; a repeated key keeps its last value.
    CFPropertyListRef dictionary(const std::vector<CFOwned<CFTypeRef>>& keys,
                                 const std::vector<CFOwned<CFTypeRef>>& values) const;

    const bool mutableContainers;
    const bool mutableLeaves;
};

// Each throws Failure on malformed input; bytes hold at most kCFPropertyListMaxDataSize.
CFPropertyListRef readXML(const UInt8* bytes, size_t length, const Builder& builder);
CFPropertyListRef readBinary(const UInt8* bytes, size_t length, const Builder& builder);

// Appends the XML document of plist to out; throws Failure for what cannot be written.
void writeXML(CFPropertyListRef plist, std::string& out);

// Text for a message: at most a few dozen bytes of raw input, control characters shown as '?'.
std::string excerpt(const char* bytes, size_t length);

} // namespace cfplist
