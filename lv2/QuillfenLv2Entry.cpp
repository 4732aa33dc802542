// The plug-in binary's one exported symbol: the LV2 descriptors of the stereo (2 → 2) and the
// mono (1 → 1) plug-in, and the state interface they share.
#include "lv2/QuillfenLv2.h"

#include <cstring>
#include <iterator>
#include <new>

namespace {

using quillfen::lv2::QuillfenLv2;

QuillfenLv2* self(LV2_Handle handle) {
    return static_cast<QuillfenLv2*>(handle);
}

template <UInt32 Channels>
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const* features) {
    // A bad_alloc thrown inside create must not cross the C boundary into the host. It becomes the
    // null handle, which LV2 reads as a failed instantiation, the same result create gives when
    // the component refuses to open or to take the formats.
    try {
        return QuillfenLv2::create(Channels, sampleRate, features).release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    self(handle)->connectPort(port, data);
}

void activate(LV2_Handle handle) {
    self(handle)->activate();
}

void run(LV2_Handle handle, uint32_t frames) {
    self(handle)->run(frames);
}

// Here the handle that instantiate released from its unique_ptr is owned again and destroyed.
void cleanup(LV2_Handle handle) {
    delete self(handle);
}

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                      uint32_t, const LV2_Feature* const*) {
    try {
        // Allocation failure inside save or restore is reported to the host as
        // LV2_STATE_ERR_UNKNOWN rather than thrown.
        return self(handle)->save(store, state);
    } catch (const std::bad_alloc&) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
    try {
        return self(handle)->restore(retrieve, state);
    } catch (const std::bad_alloc&) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

// Both descriptors share one state interface, since save and restore reach their instance through
// the handle alone.
const LV2_State_Interface kState{save, restore};

const void* extensionData(const char* uri) {
    // Any other extension URI gets null, which tells the host that the extension is absent.
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &kState : nullptr;
}

const LV2_Descriptor kDescriptors[] = {
    {quillfen::lv2::kStereoUri, instantiate<2>, connectPort, activate, run, nullptr, cleanup,
     extensionData},
    {quillfen::lv2::kMonoUri, instantiate<1>, connectPort, activate, run, nullptr, cleanup,
     extensionData},
};

} // namespace

// The host asks with index 0, 1, … until it gets null: 0 is the stereo plug-in, 1 the mono one.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < std::size(kDescriptors) ? &kDescriptors[index] : nullptr;
}
