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

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars) {
    if (numChars < 0 || (!chars && numChars > 0)) return nullptr;
    return new __CFString(std::u16string(chars, chars + numChars));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef str) {
    auto* s = asString(str);
    return s ? new __CFString(s->text) : nullptr;
}

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) {
    return new __CFString(std::u16string());
}

void CFStringAppend(CFMutableStringRef str, CFStringRef appended) {
    if (str && !str->immortal) str->text += textOf(appended);
}

void CFStringAppendCString(CFMutableStringRef str, const char* cStr, CFStringEncoding encoding) {
    if (!str || str->immortal || !cStr) return;
    if (auto text =
            cfstring::decode(reinterpret_cast<const UInt8*>(cStr), std::strlen(cStr), encoding))
        str->text += *text;
}

CFIndex CFStringGetLength(CFStringRef str) {
    return CFIndex(textOf(str).size());
}

UInt16 CFStringGetCharacterAtIndex(CFStringRef str, CFIndex idx) {
    const auto& t = textOf(str);
    return (idx >= 0 && size_t(idx) < t.size()) ? t[size_t(idx)] : 0;
}

void CFStringGetCharacters(CFStringRef str, CFRange range, UniChar* buffer) {
    const auto& t = textOf(str);
    if (!buffer || range.location < 0 || range.length < 0 || size_t(range.location) > t.size() ||
        size_t(range.length) > t.size() - range.location)
        return;
    std::copy_n(t.begin() + range.location, range.length, buffer);
}

Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
    if (!buffer || bufferSize <= 0) return false;
    buffer[0] = 0;
    auto* s = asString(str);
    if (!s) return false;
    size_t converted = 0;
    std::string bytes = cfstring::encode(s->text, encoding, converted);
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
    size_t keep = std::min(bytes.size(), size_t(bufferSize) - 1);
    if (encoding == kCFStringEncodingUTF8) // never cut a multi-byte character in two
        while (keep > 0 && keep < bytes.size() && (UInt8(bytes[keep]) & 0xC0) == 0x80)
            --keep;
    std::memcpy(buffer, bytes.data(), keep);
    buffer[keep] = 0;
    // Count the UTF-16 units behind the bytes kept.
    size_t unitsKept = 0;
    for (size_t units = 0; units <= converted; ++units) {
        size_t n = 0;
        if (cfstring::encode(s->text.substr(0, units), encoding, n).size() > keep) break;
        unitsKept = units;
    }
    return CFIndex(unitsKept);
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    return encoding == kCFStringEncodingUTF8 ? length * 3 : length;
}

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

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFOptionFlags) {
    int c = textOf(a).compare(textOf(b));
    return c < 0 ? kCFCompareLessThan : c > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

Boolean CFStringHasPrefix(CFStringRef str, CFStringRef prefix) {
    return textOf(str).starts_with(textOf(prefix));
}

CFRange CFStringFind(CFStringRef str, CFStringRef find, CFOptionFlags) {
    size_t pos = textOf(str).find(textOf(find));
    if (pos == std::u16string::npos || textOf(find).empty()) return CFRangeMake(kCFNotFound, 0);
    return CFRangeMake(CFIndex(pos), CFIndex(textOf(find).size()));
}
