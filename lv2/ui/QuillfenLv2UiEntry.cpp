// The UI binary's one exported symbol: the LV2 UI descriptor (one X11 UI for every plug-in) and
// its idle interface.
#include "lv2/QuillfenLv2Layout.h"
#include "lv2/ui/QuillfenLv2Ui.h"

#include <cstring>
#include <new>

namespace {

using quillfen::lv2::QuillfenLv2Ui;

// Casts back the handle that instantiate handed out; the host passes it unchanged to every later
// call.
QuillfenLv2Ui* self(LV2UI_Handle handle) {
    return static_cast<QuillfenLv2Ui*>(handle);
}

// The layout is chosen from the plug-in's URI alone. Only the two mono URIs give one channel, and
// only the two keyed URIs give key inputs. A null or unknown URI skips strcmp and gets the stereo,
// unkeyed layout.
LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    // The channels and the key inputs tell the layouts apart.
    const auto is = [pluginUri](const char* uri) {
        return pluginUri && std::strcmp(pluginUri, uri) == 0;
    };
    const bool mono = is(quillfen::lv2::kMonoUri) || is(quillfen::lv2::kMonoKeyUri);
    const bool keyed = is(quillfen::lv2::kMonoKeyUri) || is(quillfen::lv2::kStereoKeyUri);
    const UInt32 channels = mono ? 1 : 2;
    // A null result from create and an allocation failure both reach the host as a null handle, so
    // the host sees a failed instantiation rather than an exception.
    try {
        auto ui = QuillfenLv2Ui::create(channels, keyed, {write, controller}, features);
        if (!ui) return nullptr;
        if (widget) *widget = ui->widget();
        // The host owns the UI from here until it calls cleanup, which deletes it.
        return ui.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void cleanup(LV2UI_Handle handle) {
    delete self(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format,
               const void* buffer) {
    self(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) {
    return self(handle)->idle();
}

const LV2UI_Idle_Interface kIdle{idle};

const void* extensionData(const char* uri) {
    // The idle interface is the only extension answered; every other URI gets null.
    return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdle : nullptr;
}

const LV2UI_Descriptor kDescriptor{quillfen::lv2::kUiUri, instantiate, cleanup, portEvent,
                                   extensionData};

} // namespace

// The binary offers one UI, so only index 0 names a descriptor.
LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
