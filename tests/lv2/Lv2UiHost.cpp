/*
 * Loads an LV2 UI binary, instantiates it with the features the caller's Offer selects, and turns
 * each callback the UI makes into recorded state on the host object: control writes, touch
 * gestures, size requests, log lines and URI ids. Every feature handle and the controller are the
 * host itself, which the static callbacks cast back. The feature structs live in the host, and the
 * destructor's cleanup ends the UI. After open, the caller drives the UI from one thread with idle
 * and portEvent.
 */
#include "Lv2UiHost.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

namespace quillfen::lv2test {

std::unique_ptr<Lv2UiHost> Lv2UiHost::open(const std::string& binary, const std::string& pluginUri,
                                           unsigned long parent, const Offer& offer,
                                           std::string& error) {
    // RTLD_LOCAL keeps the UI's symbols out of the global namespace, and the handle is not closed
    // here, so the UI's code stays mapped.
    void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry =
        library ? reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"))
                : nullptr;
    if (!entry) {
        // dlerror is read only when dlopen itself failed, so the message is the loader's.
        error = binary + ": " + (library ? "no lv2ui_descriptor" : dlerror());
        return nullptr;
    }
    std::unique_ptr<Lv2UiHost> host(new Lv2UiHost);
    // Index 0: only the first descriptor is used.
    host->mDescriptor = entry(0);
    if (!host->mDescriptor) {
        error = binary + ": no UI descriptor";
        return nullptr;
    }
    host->mMap = {host.get(), &Lv2UiHost::map};
    host->mLog = {host.get(), &Lv2UiHost::printf, &Lv2UiHost::vprintf};
    host->mResize = {host.get(), &Lv2UiHost::resize};
    host->mTouch = {host.get(), &Lv2UiHost::touch};
    // The parent window id travels as a pointer-sized integer in the feature's data.
    const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(uintptr_t(parent))};
    const LV2_Feature mapFeature{LV2_URID__map, &host->mMap};
    const LV2_Feature logFeature{LV2_LOG__log, &host->mLog};
    const LV2_Feature resizeFeature{LV2_UI__resize, &host->mResize};
    const LV2_Feature touchFeature{LV2_UI__touch, &host->mTouch};
    const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
    const float scaleFactor = offer.scaleFactor;
    // One scale-factor option, typed as an atom float, followed by the empty entry that ends the
    // list.
    const LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0,
                                           map(host.get(), LV2_UI__scaleFactor), sizeof scaleFactor,
                                           map(host.get(), LV2_ATOM__Float), &scaleFactor},
                                          {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options,
                                     const_cast<LV2_Options_Option*>(options)};
    // Idle is always listed. Each other feature is listed only when offered, and the options only
    // for a positive scale factor. The null entry ends the array.
    std::vector<const LV2_Feature*> features{&idleFeature};
    if (offer.scaleFactor > 0) features.push_back(&optionsFeature);
    if (offer.parent) features.push_back(&parentFeature);
    if (offer.map) features.push_back(&mapFeature);
    if (offer.log) features.push_back(&logFeature);
    if (offer.resize) features.push_back(&resizeFeature);
    if (offer.touch) features.push_back(&touchFeature);
    features.push_back(nullptr);
    host->mHandle = host->mDescriptor->instantiate(host->mDescriptor, pluginUri.c_str(),
                                                   binary.c_str(), &Lv2UiHost::write, host.get(),
                                                   &host->mWidget, features.data());
    // The idle interface is looked up only for an instantiated UI. Without it, mIdle stays null.
    if (host->mHandle && host->mDescriptor->extension_data)
        host->mIdle = static_cast<const LV2UI_Idle_Interface*>(
            host->mDescriptor->extension_data(LV2_UI__idleInterface));
    // Returned even when the UI refused, so the caller can check instantiated() and read the log.
    return host;
}

Lv2UiHost::~Lv2UiHost() {
    if (mHandle) mDescriptor->cleanup(mHandle);
}

int Lv2UiHost::idle() {
    // Without an idle interface the answer is 1, the same as a closed UI.
    return mIdle ? mIdle->idle(mHandle) : 1;
}

// done is asked after each idle, so it sees the latest drawing. The deadline is checked only after
// that, so even zero seconds gives one idle and one check.
bool Lv2UiHost::idleUntil(double seconds, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        idle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Lv2UiHost::portEvent(uint32_t port, float value) {
    mDescriptor->port_event(mHandle, port, sizeof value, 0, &value);
}

void Lv2UiHost::write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                      const void* buffer) {
    auto* self = static_cast<Lv2UiHost*>(controller);
    // Only float control writes (protocol 0, four bytes) are recorded; any other message is
    // dropped.
    if (protocol != 0 || size != sizeof(float)) return;
    float value;
    // Copied byte-wise, which assumes no alignment of the UI's buffer.
    std::memcpy(&value, buffer, sizeof value);
    self->writes.push_back({port, value});
}

// An id is the URI's position in mUris plus one, so 0 is never handed out: the first URI gets 1, a
// new one 2, and a repeat gets its earlier id back.
LV2_URID Lv2UiHost::map(LV2_URID_Map_Handle handle, const char* uri) {
    auto* self = static_cast<Lv2UiHost*>(handle);
    for (size_t i = 0; i < self->mUris.size(); ++i)
        if (self->mUris[i] == uri) return LV2_URID(i + 1);
    self->mUris.emplace_back(uri);
    return LV2_URID(self->mUris.size());
}

int Lv2UiHost::printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vprintf(handle, type, format, args);
    va_end(args);
    return n;
}

int Lv2UiHost::vprintf(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args) {
    char text[512];
    // A line longer than 511 characters is cut, but the returned count is the full length
    // vsnprintf reports. The type is ignored, so every level goes into log.
    const int n = std::vsnprintf(text, sizeof text, format, args);
    static_cast<Lv2UiHost*>(handle)->log.emplace_back(text);
    return n;
}

// Records the last request and accepts it with 0. The window itself is not resized here.
int Lv2UiHost::resize(LV2UI_Feature_Handle handle, int width, int height) {
    auto* self = static_cast<Lv2UiHost*>(handle);
    self->width = width;
    self->height = height;
    return 0;
}

void Lv2UiHost::touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
    // Grabs and releases are kept in order, so a drag leaves {port, true} then {port, false}.
    static_cast<Lv2UiHost*>(handle)->touches.push_back({port, grabbed});
}

} // namespace quillfen::lv2test
