// Internal: conversions between UTF-16 and the byte encodings the strings support.
#pragma once

#include "platform/corefoundation/CFString.h"

#include <optional>
#include <string>

namespace cfstring {

// Decodes bytes into UTF-16; nothing when they are not valid in the encoding.
std::optional<std::u16string> decode(const UInt8* bytes, size_t count, CFStringEncoding encoding);

// Encodes the UTF-16 units [0, end) of text. Stops at the first unit that has no form in the
// encoding and reports how many units were converted in `converted`.
std::string encode(const std::u16string& text, CFStringEncoding encoding, size_t& converted);

// Appends the UTF-8 form of one code point.
void appendUtf8(std::string& out, char32_t cp);

} // namespace cfstring
