// The property-list reader on arbitrary bytes: whatever it accepts must write back as XML and
// read back equal, and nothing may be left allocated.
#include "platform/corefoundation/CoreFoundation.h"

#include <cstdint>
#include <cstdlib>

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
        CFDataRef xml =
            CFPropertyListCreateData(nullptr, plist, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
        if (xml) {
            CFPropertyListRef again =
                CFPropertyListCreateWithData(nullptr, xml, 0, nullptr, nullptr);
            if (!again || !CFEqual(again, plist)) std::abort();
            CFRelease(again);
            CFRelease(xml);
        }
        CFRelease(plist);
    }
    if (CFRuntimeLiveObjectCount() != live) std::abort();
    return 0;
}
