// State dictionaries built from fuzz bytes: the keys a saved state knows (and others) with
// values of every type, and "data" parameter blocks that are mostly well formed.
#pragma once

#include "FuzzInput.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <algorithm>
#include <string>

namespace fuzzstate {

// makeState picks a key with pick % 12, so this list must stay at twelve names.
inline const char* const kKeys[] = {"version", "type",     "subtype",        "manufacturer",
                                    "data",    "name",     "vstdata",        "apVSTData",
                                    "part",    "cpu-load", "render-quality", "element-name"};

// Declared ahead because makeContainer and makeValue call each other.
inline CFTypeRef makeValue(FuzzInput& in, int depth);

inline CFTypeRef makeNumber(FuzzInput& in) {
    switch (in.byte() % 5) {
    // Identity codes and small numbers, so the type, subtype and manufacturer checks can sometimes
    // pass.
    case 0: { // one of the codes the unit has
        const SInt32 codes[] = {0,
                                SInt32(kAudioUnitType_Effect),
                                SInt32(quillfen::identity::kSubtype),
                                SInt32(quillfen::identity::kManufacturer),
                                1,
                                -1};
        SInt32 v = codes[in.byte() % 6];
        return CFNumberCreate(nullptr, kCFNumberSInt32Type, &v);
    }
    case 1: {
        SInt64 v = in.value<SInt64>();
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
    }
    case 2: {
        Float64 v = in.value<Float64>();
        return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v);
    }
    case 3:
        return CFRetain(in.byte() & 1 ? kCFBooleanTrue : kCFBooleanFalse);
    default: {
        Float32 v = in.value<Float32>();
        return CFNumberCreate(nullptr, kCFNumberFloat32Type, &v);
    }
    }
}

// Builds blocks of big-endian 32-bit words: scope, element and count, then one id-and-value pair
// per entry. One block with two entries is 12 + 2 × 8 = 28 bytes.
inline CFTypeRef makeData(FuzzInput& in) {
    // Parameter blocks: mostly well-formed headers with fuzzed counts, scopes and values.
    std::string bytes;
    const uint32_t blocks = in.below(4);
    for (uint32_t b = 0; b < blocks; ++b) {
        auto put = [&](uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back(char(v >> shift));
        };
        put(in.byte() % 6); // scope
        put(in.byte() % 3); // element
        const uint32_t count = in.byte() % 16;
        // Usually the true count; if the top bit is set, an arbitrary word that need not match the
        // pairs that follow.
        put(in.byte() & 0x80 ? in.value<uint32_t>() : count);
        for (uint32_t i = 0; i < count; ++i) {
            // Ids 0 to 13 cover each parameter and one past them, with an occasional arbitrary
            // word.
            put(in.byte() & 0x80 ? in.value<uint32_t>() : in.byte() % 14);
            put(in.value<uint32_t>());
        }
    }
    // One time in four, up to 255 bytes are trimmed from the end, never more than were written.
    // After that, up to seven raw bytes are appended.
    bytes.resize(bytes.size() - std::min<size_t>(bytes.size(), in.byte() % 4 ? 0 : in.byte()));
    bytes += in.bytes(in.byte() % 8);
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                        CFIndex(bytes.size()));
}

inline CFTypeRef makeContainer(FuzzInput& in, int depth, bool dictionary) {
    // Zero to three entries. Dictionary keys are "0" to "3", so a repeated key replaces the
    // earlier value. The container retains each value, so the local reference is released.
    const uint32_t n = in.below(4);
    if (dictionary) {
        CFMutableDictionaryRef d = CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        for (uint32_t i = 0; i < n; ++i) {
            std::string key = std::to_string(in.byte() % 4);
            CFStringRef k = CFStringCreateWithCString(nullptr, key.c_str(), kCFStringEncodingUTF8);
            CFTypeRef v = makeValue(in, depth + 1);
            CFDictionarySetValue(d, k, v);
            CFRelease(k);
            CFRelease(v);
        }
        return d;
    }
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (uint32_t i = 0; i < n; ++i) {
        CFTypeRef v = makeValue(in, depth + 1);
        CFArrayAppendValue(a, v);
        CFRelease(v);
    }
    return a;
}

inline CFTypeRef makeValue(FuzzInput& in, int depth) {
    // Containers (cases 4 and 5) appear only below depth 3, which stops nesting at three levels.
    switch (in.byte() % (depth < 3 ? 6 : 4)) {
    case 0:
        return makeNumber(in);
    case 1:
        return makeData(in);
    case 2: {
        // Up to 39 raw bytes, fewer if the input runs out.
        std::string s = in.bytes(in.byte() % 40);
        CFStringRef str =
            CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(s.data()),
                                    CFIndex(s.size()), kCFStringEncodingMacRoman, false);
        return str;
    }
    case 3:
        return CFRetain(kCFBooleanTrue);
    case 4:
        return makeContainer(in, depth, true);
    default:
        return makeContainer(in, depth, false);
    }
}

// A dictionary that starts from base (when given and the input says so) or from nothing, with
// up to seven keys set to built values or removed.
inline CFMutableDictionaryRef makeState(FuzzInput& in, CFDictionaryRef base) {
    // The base is copied only when given and the low bit is set; otherwise the state starts empty.
    // The caller owns and releases the result.
    CFMutableDictionaryRef state =
        base && (in.byte() & 1)
            ? CFDictionaryCreateMutableCopy(nullptr, 0, base)
            : CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                        &kCFTypeDictionaryValueCallBacks);
    const uint32_t changes = in.below(8);
    for (uint32_t i = 0; i < changes; ++i) {
        // With the top bit set, the key is removed, so the same twelve keys can be either dropped
        // or set.
        const uint8_t pick = in.byte();
        CFStringRef key =
            CFStringCreateWithCString(nullptr, kKeys[pick % 12], kCFStringEncodingUTF8);
        if (pick & 0x80) {
            CFDictionaryRemoveValue(state, key);
        } else {
            CFTypeRef value = makeValue(in, 0);
            if (value) CFDictionarySetValue(state, key, value);
            if (value) CFRelease(value);
        }
        CFRelease(key);
    }
    return state;
}

} // namespace fuzzstate
