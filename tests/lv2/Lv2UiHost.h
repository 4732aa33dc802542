// A small LV2 UI host for the tests and the benchmarks: loads a UI binary, instantiates its
// descriptor in a parent window the caller made, with the features a host may offer (each can
// be left out), and records what the UI tells the host: control writes, touch gestures, size
// requests and log lines.
//
// Single-threaded: the caller's thread is the UI thread.
#pragma once

#include <lv2/log/log.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillfen::lv2test {

class Lv2UiHost {
public:
    struct Offer {
        bool parent = true, map = true, log = true, resize = true, touch = true;
        float scaleFactor = 0; // ui:scaleFactor through the options feature; 0: not offered
    };
    struct Write {
        uint32_t port;
        float value;
    };
    struct Touch {
        uint32_t port;
        bool grabbed;
        bool operator==(const Touch&) const = default;
    };

    // Loads binary (kept loaded) and instantiates its first descriptor for pluginUri in
    // parent. Null with a message when the binary does not load; a UI that refuses leaves
    // instantiated() false.
    static std::unique_ptr<Lv2UiHost> open(const std::string& binary, const std::string& pluginUri,
                                           unsigned long parent, const Offer& offer,
                                           std::string& error);
    ~Lv2UiHost();
    Lv2UiHost(const Lv2UiHost&) = delete;
    Lv2UiHost& operator=(const Lv2UiHost&) = delete;

    bool instantiated() const { return mHandle != nullptr; }
    unsigned long widget() const { return reinterpret_cast<uintptr_t>(mWidget); }
    // One idle call; its result (non-zero: the UI has closed).
    int idle();
    // Idle calls every 5 ms until done() answers true after one (true), or seconds of real time
    // have passed (false): a loaded machine may take the UI a while.
    bool idleUntil(double seconds, const std::function<bool()>& done);
    void portEvent(uint32_t port, float value);

    std::vector<Write> writes;
    std::vector<Touch> touches;
    std::vector<std::string> log;
    int width = 0, height = 0; // the last size the UI asked for

private:
    Lv2UiHost() = default;
    static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                      const void* buffer);
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri);
    static int printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...);
    static int vprintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args);
    static int resize(LV2UI_Feature_Handle handle, int width, int height);
    static void touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed);

    const LV2UI_Descriptor* mDescriptor = nullptr;
    LV2UI_Handle mHandle = nullptr;
    LV2UI_Widget mWidget = nullptr;
    const LV2UI_Idle_Interface* mIdle = nullptr;
    std::vector<std::string> mUris;
    LV2_URID_Map mMap{};
    LV2_Log_Log mLog{};
    LV2UI_Resize mResize{};
    LV2UI_Touch mTouch{};
};

} // namespace quillfen::lv2test
