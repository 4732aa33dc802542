// Internal: direct access to a string's UTF-16 text for the other stand-in types.
#pragma once

#include "platform/corefoundation/CFString.h"

#include <string>

namespace cfstring {

// The text of str; null when str is not a string.
const std::u16string* textOf(CFStringRef str);

// A new string (retain count 1) holding text.
CFStringRef create(std::u16string text);

} // namespace cfstring
