/*
 * Reads a property list from bytes and writes one as XML, and provides the Builder that the binary
 * and XML readers call to make each value with the mutability the caller asked for. Reading first
 * checks the input's type and size. It then uses the binary reader when the data starts with
 * "bplist" and the XML reader otherwise. A thrown Failure or an allocation failure becomes null
 * and a CFError. Writing accepts only the XML format and copies the text from writeXML into a new
 * data object. excerpt() shortens quoted input for error messages so that each message stays valid
 * UTF-8.
 */
#include "platform/corefoundation/CFPropertyList.h"
#include "platform/corefoundation/CFStringInternal.h"
#include "platform/corefoundation/PropertyListInternal.h"
#include "platform/corefoundation/TextEncoding.h"

#include <cstring>
#include <new>

namespace cfplist {

CFPropertyListRef Builder::string(std::u16string text) const {
    return cfstring::create(std::move(text));
}

CFPropertyListRef Builder::data(const UInt8* bytes, size_t length) const {
    // Immutable leaves give a plain data copy; with mutableLeaves the bytes are appended to a
    // mutable data object created with the length as its capacity.
    if (!mutableLeaves) return CFDataCreate(nullptr, bytes, CFIndex(length));
    CFOwned<CFMutableDataRef> d(CFDataCreateMutable(nullptr, CFIndex(length)));
    CFDataAppendBytes(d.get(), bytes, CFIndex(length));
    return d.release();
}

CFPropertyListRef Builder::array(const std::vector<CFOwned<CFTypeRef>>& values) const {
    CFOwned<CFMutableArrayRef> a(
        CFArrayCreateMutable(nullptr, CFIndex(values.size()), &kCFTypeArrayCallBacks));
    for (auto& v : values)
        CFArrayAppendValue(a.get(), v.get());
    // The array is always built mutably and filled first. Unless mutable containers were asked
    // for, an immutable copy is returned, and CFOwned releases the mutable one on return.
    return mutableContainers ? a.release() : CFArrayCreateCopy(nullptr, a.get());
}

CFPropertyListRef Builder::dictionary(const std::vector<CFOwned<CFTypeRef>>& keys,
                                      const std::vector<CFOwned<CFTypeRef>>& values) const {
    CFOwned<CFMutableDictionaryRef> d(CFDictionaryCreateMutable(nullptr, CFIndex(keys.size()),
                                                                &kCFTypeDictionaryKeyCallBacks,
                                                                &kCFTypeDictionaryValueCallBacks));
    // Pairs beyond the shorter of keys and values are dropped. A key given twice keeps the value
    // set last, because CFDictionarySetValue replaces.
    for (size_t k = 0; k < keys.size() && k < values.size(); ++k)
        CFDictionarySetValue(d.get(), keys[k].get(), values[k].get());
    return mutableContainers ? d.release() : CFDictionaryCreateCopy(nullptr, d.get());
}

// Quotes at most 40 bytes of input, shows control bytes below 0x20 as '?', and appends "..." when
// the input was longer; 50 ASCII bytes give the first 40 and "...".
std::string excerpt(const char* bytes, size_t length) {
    constexpr size_t kMax = 40;
    std::string out;
    for (size_t k = 0; k < length && k < kMax; ++k)
        out.push_back(UInt8(bytes[k]) < 0x20 ? '?' : bytes[k]);
    // When the cut falls inside a sequence, its continuation bytes (10xxxxxx) are popped and then
    // its lead byte (11xxxxxx). For example, a text ending in E2 82 loses both bytes.
    if (length > kMax) {
        // Never end inside a UTF-8 sequence.
        while (!out.empty() && (UInt8(out.back()) & 0xC0) == 0x80)
            out.pop_back();
        if (!out.empty() && UInt8(out.back()) >= 0xC0) out.pop_back();
    }
    // The message must itself be text: bytes that are not UTF-8 are shown as '?'.
    if (!cfstring::decode(reinterpret_cast<const UInt8*>(out.data()), out.size(),
                          kCFStringEncodingUTF8))
        for (char& c : out)
            if (UInt8(c) >= 0x80) c = '?';
    return length > kMax ? out + "..." : out;
}

} // namespace cfplist

namespace {

// Wraps message as the localized description of a new Cocoa-domain error. The CFOwned holders
// release this function's own references to the text and the dictionary.
CFErrorRef makeError(CFIndex code, const std::string& message) {
    CFOwned<CFStringRef> text( // UTF-8: every quote of the input goes through excerpt()
        CFStringCreateWithCString(nullptr, message.c_str(), kCFStringEncodingUTF8));
    const void* keys[] = {kCFErrorLocalizedDescriptionKey};
    const void* values[] = {text.get()};
    CFOwned<CFDictionaryRef> info(CFDictionaryCreate(nullptr, keys, values, 1,
                                                     &kCFTypeDictionaryKeyCallBacks,
                                                     &kCFTypeDictionaryValueCallBacks));
    return CFErrorCreate(nullptr, kCFErrorDomainCocoa, code, info.get());
}

// A null error pointer means no error object is built at all.
void report(CFErrorRef* error, CFIndex code, const std::string& message) {
    if (error) *error = makeError(code, message);
}

// Data shorter than the prefix never matches, so memcmp never reads past length.
bool startsWith(const UInt8* bytes, size_t length, const char* prefix) {
    size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(bytes, prefix, n) == 0;
}

} // namespace

CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data,
                                               CFOptionFlags options, CFPropertyListFormat* format,
                                               CFErrorRef* error) {
    // Cleared first, so *error is null on every successful return.
    if (error) *error = nullptr;
    // Anything that is not a data object is refused before its bytes are read.
    if (CFGetTypeID(data) != CFDataGetTypeID()) {
        report(error, kCFPropertyListReadCorruptError, "no property-list data given");
        return nullptr;
    }
    const UInt8* bytes = CFDataGetBytePtr(data);
    size_t length = size_t(CFDataGetLength(data));
    // Neither reader sees more than kCFPropertyListMaxDataSize (16 MiB) bytes.
    if (length > size_t(kCFPropertyListMaxDataSize)) {
        report(error, kCFPropertyListReadCorruptError,
               "property list of " + std::to_string(length) + " bytes is larger than the " +
                   std::to_string(kCFPropertyListMaxDataSize) + " bytes accepted");
        return nullptr;
    }
    try {
        cfplist::Builder builder(options);
        // Only six bytes are compared here. The binary reader checks the "00" version after them,
        // so "bplist01" gives an unknown-version error rather than an XML parse error.
        bool binary = startsWith(bytes, length, "bplist");
        CFPropertyListRef plist = binary ? cfplist::readBinary(bytes, length, builder)
                                         : cfplist::readXML(bytes, length, builder);
        // *format is written only on success and is left as it was when a reader throws.
        if (format)
            *format = binary ? kCFPropertyListBinaryFormat_v1_0 : kCFPropertyListXMLFormat_v1_0;
        return plist;
    } catch (const cfplist::Failure& failure) {
        report(error, failure.code, failure.what());
    } catch (const std::bad_alloc&) {
        report(error, kCFPropertyListReadCorruptError, "out of memory reading a property list");
    }
    return nullptr;
}

CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList,
                                   CFPropertyListFormat format, CFOptionFlags, CFErrorRef* error) {
    if (error) *error = nullptr;
    // Binary and OpenStep formats are refused before any writing starts.
    if (format != kCFPropertyListXMLFormat_v1_0) {
        report(error, kCFPropertyListWriteStreamError,
               "property lists are written in the XML format only");
        return nullptr;
    }
    try {
        std::string xml;
        // writeXML throws Failure for a tree it cannot write, such as one with a non-string key or
        // nesting that is too deep.
        cfplist::writeXML(propertyList, xml);
        return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(xml.data()),
                            CFIndex(xml.size()));
    } catch (const cfplist::Failure& failure) {
        report(error, failure.code, failure.what());
    } catch (const std::bad_alloc&) {
        report(error, kCFPropertyListWriteStreamError, "out of memory writing a property list");
    }
    return nullptr;
}
