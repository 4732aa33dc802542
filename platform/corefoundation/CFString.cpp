/*
 * Strings are reference-counted objects holding UTF-16 text, compared and hashed by that text.
 * Conversions in both directions go through cfstring::decode and cfstring::encode. encode reports
 * how many UTF-16 units it converted, and the getters treat a shortfall either as failure or as
 * the point to cut. Literal strings from CFSTR are interned in one process-wide table and made
 * immortal.
 */
#include "platform/corefoundation/CFString.h"
#include "platform/corefoundation/CFRuntime.h"
#include "platform/corefoundation/CFStringInternal.h"
#include "platform/corefoundation/TextEncoding.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>

struct __CFString : __CFType {
    explicit __CFString(std::u16string t) : __CFType(kCFTypeIDString), text(std::move(t)) {}
    // The cast is unchecked: other must be a string. Equal texts give equal hashes through
    // std::hash.
    bool equal(const __CFType& other) const override {
        return text == static_cast<const __CFString&>(other).text;
    }
    CFHashCode hash() const override { return std::hash<std::u16string>{}(text); }
    std::u16string text;
};

namespace {
const __CFString* asString(CFStringRef s) {
    return CFCast<__CFString>(s, kCFTypeIDString);
}

// Null or a non-string gives an empty text, so CFStringGetLength returns 0 for them.
const std::u16string& textOf(CFStringRef s) {
    static const std::u16string kEmpty;
    auto* str = asString(s);
    return str ? str->text : kEmpty;
}
} // namespace

const std::u16string* cfstring::textOf(CFStringRef str) {
    auto* s = asString(str);
    return s ? &s->text : nullptr;
}

CFStringRef cfstring::create(std::u16string text) {
    return new __CFString(std::move(text));
}

CFTypeID CFStringGetTypeID() {
    return kCFTypeIDString;
}

// The first call for a text builds an immortal string; later calls with the same bytes return that
// same object. The table is allocated once and never freed, and the mutex serialises lookups from
// any thread. A literal that is not valid UTF-8 becomes an empty string.
CFStringRef __CFStringMakeConstantString(const char* utf8) {
    static std::mutex mutex;
    static std::map<std::string, __CFString*>* table = new std::map<std::string, __CFString*>;
    std::lock_guard<std::mutex> lock(mutex);
    auto [it, inserted] = table->try_emplace(utf8, nullptr);
    if (inserted) {
        auto text = cfstring::decode(reinterpret_cast<const UInt8*>(utf8), std::strlen(utf8),
                                     kCFStringEncodingUTF8);
        it->second = new __CFString(text ? *text : std::u16string());
        __CFMakeImmortal(it->second);
    }
    return it->second;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean) {
    // A negative count, or null bytes with a positive count, gives null before decoding.
    if (numBytes < 0 || (!bytes && numBytes > 0)) return nullptr;
    auto text = cfstring::decode(bytes, size_t(numBytes), encoding);
    if (!text) return nullptr;
    return new __CFString(std::move(*text));
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                      CFStringEncoding encoding) {
    if (!cStr) return nullptr;
    return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8*>(cStr),
                                   CFIndex(std::strlen(cStr)), encoding, false);
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef str) {
    auto* s = asString(str);
    return s ? new __CFString(s->text) : nullptr;
}

CFIndex CFStringGetLength(CFStringRef str) {
    return CFIndex(textOf(str).size());
}

Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
    if (!buffer || bufferSize <= 0) return false;
    // Cleared first, so every false return after this point leaves an empty text.
    buffer[0] = 0;
    auto* s = asString(str);
    if (!s) return false;
    size_t converted = 0;
    std::string bytes = cfstring::encode(s->text, encoding, converted);
    // Fails when encoding stopped short of the full text, or when the text and its terminator
    // exceed bufferSize; 5 bytes need a bufferSize of at least 6.
    if (converted != s->text.size() || bytes.size() + 1 > size_t(bufferSize)) return false;
    std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
    return true;
}

CFIndex CFStringGetCStringPrefix(CFStringRef str, char* buffer, CFIndex bufferSize,
                                 CFStringEncoding encoding) {
    if (!buffer || bufferSize <= 0) return 0;
    buffer[0] = 0;
    auto* s = asString(str);
    if (!s) return 0;
    size_t converted = 0;
    std::string bytes = cfstring::encode(s->text, encoding, converted);
    // Keeping at most bufferSize - 1 bytes leaves room for the terminator.
    size_t keep = std::min(bytes.size(), size_t(bufferSize) - 1);
    if (encoding == kCFStringEncodingUTF8) // never cut a multi-byte character in two
        while (keep > 0 && keep < bytes.size() && (UInt8(bytes[keep]) & 0xC0) == 0x80)
            --keep;
    // Example: "aé" in UTF-8 is 61 C3 A9. With bufferSize 3, keep starts at 2, but bytes[2] is a
    // continuation byte, so keep falls to 1 and only "a" is written.
    std::memcpy(buffer, bytes.data(), keep);
    buffer[keep] = 0;
    // Count the UTF-16 units behind the bytes kept.
    size_t unitsKept = 0;
    // Re-encodes each prefix in turn to find the most units whose bytes fit in keep; this is
    // quadratic in the length. In the example, prefixes of 0 and 1 units fit but 2 units need 3
    // bytes, so 1 is returned.
    for (size_t units = 0; units <= converted; ++units) {
        size_t n = 0;
        if (cfstring::encode(s->text.substr(0, units), encoding, n).size() > keep) break;
        unitsKept = units;
    }
    return CFIndex(unitsKept);
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    // UTF-8 needs at most three bytes per UTF-16 unit, since a surrogate pair takes four bytes for
    // two units. Every other encoding counts one byte per unit.
    return encoding == kCFStringEncodingUTF8 ? length * 3 : length;
}

// A string with a unit UTF-8 cannot carry is detected by comparing the converted count with the
// text length.
std::string CFStringGetStdString(CFTypeRef value, bool* ok) {
    if (ok) *ok = false;
    const std::u16string* text = cfstring::textOf(CFStringRef(value));
    if (!text) return {};
    size_t converted = 0;
    std::string bytes = cfstring::encode(*text, kCFStringEncodingUTF8, converted);
    if (converted != text->size()) return {};
    if (ok) *ok = true;
    return bytes;
}
