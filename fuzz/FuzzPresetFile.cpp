// The host's reading of preset files, as `quillfen preset show` and `render --preset` do it: a
// state dictionary built from fuzz bytes (first byte odd) or the remaining bytes as a
// property-list file, summarised and checked against the component. A refusal says why; an
// accepted "data" value's blocks account for every byte; nothing may be left allocated.
#include "FuzzState.h"
#include "host/PresetFile.h"

#include <cstdlib>

namespace {

const ComponentDescription kQuillfen{quillfen::identity::kType, quillfen::identity::kSubtype,
                                     quillfen::identity::kManufacturer, 0, 0};

// A state as the unit saves it: identity, version, name and one block of eleven parameters.
CFDictionaryRef validState() {
    static CFDictionaryRef state = [] {
        CFMutableDictionaryRef d = CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        const auto setNumber = [d](CFStringRef key, SInt32 value) {
            CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
            CFDictionarySetValue(d, key, n);
            CFRelease(n);
        };
        setNumber(CFSTR("version"), 0);
        setNumber(CFSTR("type"), SInt32(kQuillfen.componentType));
        setNumber(CFSTR("subtype"), SInt32(kQuillfen.componentSubType));
        setNumber(CFSTR("manufacturer"), SInt32(kQuillfen.componentManufacturer));
        CFDictionarySetValue(d, CFSTR("name"), CFSTR("Untitled"));
        UInt8 block[12 + 11 * 8] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11};
        for (UInt8 i = 0; i < 11; ++i) {
            block[12 + 8 * i + 3] = i;
            block[12 + 8 * i + 4] = 0x3f; // 0.5f, big-endian
        }
        CFDataRef data = CFDataCreate(nullptr, block, sizeof block);
        CFDictionarySetValue(d, CFSTR("data"), data);
        CFRelease(data);
        return d;
    }();
    return state;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    validState(); // made once, before the count
    const CFIndex live = CFRuntimeLiveObjectCount();
    FuzzInput in(bytes, size);
    CFPropertyListRef state = nullptr;
    if (in.byte() & 1) {
        state = fuzzstate::makeState(in, validState());
    } else {
        const std::string file = in.bytes(size);
        CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(file.data()),
                                      CFIndex(file.size()));
        state = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
        CFRelease(data);
    }

    quillfen::host::StateSummary summary;
    std::string error;
    if (quillfen::host::summarizeState(state, summary, error)) {
        if (summary.hasData &&
            summary.dataBlocks * 12 + summary.parameters.size() * 8 != summary.dataBytes)
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    error.clear();
    if (!quillfen::host::checkStateFor(state, kQuillfen, error) && error.empty()) std::abort();

    if (state) CFRelease(state);
    if (CFRuntimeLiveObjectCount() != live) std::abort();
    return 0;
}
