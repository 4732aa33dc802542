// Helpers shared by the CoreFoundation tests: a fixture that fails a test which leaves CF
// objects alive, and short ways to make and read objects.
#pragma once

#include "platform/corefoundation/CFRuntime.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class CFLeakCheck : public ::testing::Test {
protected:
    void SetUp() override { liveBefore_ = CFRuntimeLiveObjectCount(); }
    void TearDown() override {
        EXPECT_EQ(CFRuntimeLiveObjectCount(), liveBefore_) << "CF objects were left alive";
    }

private:
    CFIndex liveBefore_ = 0;
};

using Owned = CFOwned<CFTypeRef>;

inline Owned str(const char* utf8) {
    return Owned(CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8));
}

inline Owned i64(SInt64 v) {
    return Owned(CFNumberCreate(nullptr, kCFNumberSInt64Type, &v));
}

inline Owned f64(Float64 v) {
    return Owned(CFNumberCreate(nullptr, kCFNumberFloat64Type, &v));
}

inline Owned bytes(const std::vector<UInt8>& b) {
    return Owned(CFDataCreate(nullptr, b.data(), CFIndex(b.size())));
}

// A mutable dictionary with CF-type callbacks.
inline CFOwned<CFMutableDictionaryRef> newDict() {
    return CFOwned<CFMutableDictionaryRef>(CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

inline CFOwned<CFMutableArrayRef> newArray() {
    return CFOwned<CFMutableArrayRef>(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
}

// The UTF-8 text of a string; "<not a string>" for anything else.
inline std::string text(CFTypeRef s) {
    if (CFGetTypeID(s) != CFStringGetTypeID()) return "<not a string>";
    auto str = static_cast<CFStringRef>(s);
    std::vector<char> buffer(
        size_t(CFStringGetMaximumSizeForEncoding(CFStringGetLength(str), kCFStringEncodingUTF8)) +
        1);
    if (!CFStringGetCString(str, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8))
        return "<not UTF-8>";
    return buffer.data();
}

inline std::string dataText(CFDataRef d) {
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(d)),
                       size_t(CFDataGetLength(d)));
}

inline Owned dataOf(const std::string& s) {
    return Owned(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(s.data()), CFIndex(s.size())));
}

// Reads a property list from bytes; on failure the result is null and `message` holds the
// error's description.
inline Owned readPlist(const std::string& bytes, std::string* message = nullptr,
                       CFOptionFlags options = kCFPropertyListImmutable) {
    Owned data = dataOf(bytes);
    CFErrorRef error = nullptr;
    Owned plist(CFPropertyListCreateWithData(nullptr, static_cast<CFDataRef>(data.get()), options,
                                             nullptr, &error));
    EXPECT_TRUE(bool(plist) != bool(error)) << "exactly one of result and error";
    if (error) {
        CFOwned<CFStringRef> description(CFErrorCopyDescription(error));
        if (message) *message = text(description.get());
        CFRelease(error);
    }
    return plist;
}

// Writes a property list as XML; empty with `message` set on failure.
inline std::string writePlist(CFTypeRef plist, std::string* message = nullptr,
                              CFPropertyListFormat format = kCFPropertyListXMLFormat_v1_0) {
    CFErrorRef error = nullptr;
    CFOwned<CFDataRef> data(CFPropertyListCreateData(nullptr, plist, format, 0, &error));
    EXPECT_TRUE(bool(data) != bool(error)) << "exactly one of result and error";
    if (error) {
        CFOwned<CFStringRef> description(CFErrorCopyDescription(error));
        if (message) *message = text(description.get());
        CFRelease(error);
        return {};
    }
    return dataText(data.get());
}
