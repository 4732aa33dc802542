// The property-list reader on arbitrary bytes: whatever it accepts must write back as XML and
// read back equal (unless it holds what XML cannot: a lone surrogate), and nothing may be left
// allocated.
#include "platform/corefoundation/CoreFoundation.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const CFIndex live = CFRuntimeLiveObjectCount();
    CFDataRef data = CFDataCreate(nullptr, bytes, CFIndex(size));
    CFErrorRef error = nullptr;
    CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, &error);
    CFRelease(data);
    if (!plist) {
        if (!error) std::abort(); // a refusal always says why
        CFRelease(error);
    } else {
        CFErrorRef writeError = nullptr;
        CFDataRef xml =
            CFPropertyListCreateData(nullptr, plist, kCFPropertyListXMLFormat_v1_0, 0, &writeError);
        if (xml) {
            CFPropertyListRef again =
                CFPropertyListCreateWithData(nullptr, xml, 0, nullptr, nullptr);
            if (!again || !CFEqual(again, plist)) std::abort();
            CFRelease(again);
            CFRelease(xml);
        } else {
            // The one thing read that XML cannot hold: a UTF-16 string of the binary form
            // with a lone surrogate. Any other refusal to write is a fault.
            if (!writeError) std::abort();
            CFStringRef why = CFErrorCopyDescription(writeError);
            const bool surrogate =
                why && CFStringGetStdString(why).find("lone UTF-16 surrogate") != std::string::npos;
            if (why) CFRelease(why);
            CFRelease(writeError);
            if (!surrogate) std::abort();
        }
        CFRelease(plist);
    }
    if (CFRuntimeLiveObjectCount() != live) std::abort();
    return 0;
}
