/*
 * Byte buffers kept in a std::vector inside a __CFType-derived object that records at creation
 * whether it may change. The public calls cast their argument with CFCast and give null, 0 or
 * nothing when it is not a data object. Mutations also pass through asMutable, which refuses
 * buffers made immutable. Appending is a replacement of the empty range at the end, so every
 * mutation runs the same range and length checks in CFDataReplaceBytes.
 */
#include "platform/corefoundation/CFData.h"
#include "platform/corefoundation/CFRuntime.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

struct __CFData : __CFType {
    __CFData(std::vector<UInt8> b, bool m)
        : __CFType(kCFTypeIDData), bytes(std::move(b)), isMutable(m) {}
    bool equal(const __CFType& other) const override {
        return bytes == static_cast<const __CFData&>(other).bytes;
    }
    CFHashCode hash() const override {
        // The length and the first bytes: enough to spread keys, bounded for large buffers.
        size_t n = std::min<size_t>(bytes.size(), 80);
        std::string_view head(reinterpret_cast<const char*>(bytes.data()), n);
        return std::hash<std::string_view>{}(head) ^ bytes.size();
    }
    std::vector<UInt8> bytes;
    const bool isMutable;
};

namespace {
const __CFData* asData(CFDataRef d) {
    return CFCast<__CFData>(d, kCFTypeIDData);
}

__CFData* asMutable(CFMutableDataRef d) {
    auto* data = CFCast<__CFData>(d, kCFTypeIDData);
    return data && data->isMutable ? const_cast<__CFData*>(data) : nullptr;
}

// Compares length with the room left after location instead of adding the two, so a huge length
// cannot wrap around; with 10 bytes, {8, 3} is refused because 3 is more than the 2 bytes left.
bool validRange(const std::vector<UInt8>& bytes, CFRange r) {
    return r.location >= 0 && r.length >= 0 && size_t(r.location) <= bytes.size() &&
           size_t(r.length) <= bytes.size() - size_t(r.location);
}

// An empty vector may give a null data(), so empty buffers hand out this byte instead to keep the
// returned pointer non-null.
constexpr UInt8 kNoBytes[1] = {0};
} // namespace

CFTypeID CFDataGetTypeID() {
    return kCFTypeIDData;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    if (length < 0 || (!bytes && length > 0)) return nullptr;
    return new __CFData(std::vector<UInt8>(bytes, bytes + length), false);
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
    std::vector<UInt8> bytes;
    if (capacity > 0) bytes.reserve(size_t(capacity));
    return new __CFData(std::move(bytes), true);
}

CFIndex CFDataGetLength(CFDataRef theData) {
    auto* d = asData(theData);
    return d ? CFIndex(d->bytes.size()) : 0;
}

const UInt8* CFDataGetBytePtr(CFDataRef theData) {
    auto* d = asData(theData);
    if (!d) return nullptr;
    return d->bytes.empty() ? kNoBytes : d->bytes.data();
}

void CFDataAppendBytes(CFMutableDataRef theData, const UInt8* bytes, CFIndex length) {
    if (auto* d = asMutable(theData))
        CFDataReplaceBytes(theData, CFRangeMake(CFIndex(d->bytes.size()), 0), bytes, length);
}

void CFDataReplaceBytes(CFMutableDataRef theData, CFRange range, const UInt8* newBytes,
                        CFIndex newLength) {
    auto* d = asMutable(theData);
    if (!d || !validRange(d->bytes, range) || newLength < 0 || (!newBytes && newLength > 0)) return;
    // newBytes may point into the buffer itself: copy them out before the buffer moves.
    std::vector<UInt8> replacement(newBytes, newBytes + newLength);
    auto first = d->bytes.begin() + range.location;
    // erase returns the position where the removed bytes began, and the replacement is inserted
    // there: "abcdef" with range {1, 2} and "XYZ" becomes "aXYZdef".
    first = d->bytes.erase(first, first + range.length);
    d->bytes.insert(first, replacement.begin(), replacement.end());
}
