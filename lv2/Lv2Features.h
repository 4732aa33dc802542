// The host's features, as the plug-in and its UI look them up.
#pragma once

#include <lv2/core/lv2.h>

#include <cstring>

namespace quillfen::lv2 {

// The data of the feature named uri in the host's null-terminated list, or null when the host
// does not offer it (features may be null).
inline const void* findFeature(const LV2_Feature* const* features, const char* uri) {
    for (; features && *features; ++features)
        if (std::strcmp((*features)->URI, uri) == 0) return (*features)->data;
    return nullptr;
}

} // namespace quillfen::lv2
