#include "cli/EditorWindow.h"

#include "platform/carbon/x11/CarbonX11Window.h"

#include <poll.h>

#include <type_traits>

namespace quillfen::cli {
namespace {

// While the window is open: how long the loop waits for X11 input before it looks at the
// editor's timers again (a third of their 15 ms interval).
constexpr int kWindowPollMilliseconds = 5;

EditorWindowEnd show(host::EditorSession& view, const std::string& title,
                     const std::atomic<bool>& interrupted, std::string& error) {
    carbon::x11::CarbonX11Window::Options options;
    options.title = title;
    auto face = carbon::x11::CarbonX11Window::open(view.window(), options, error);
    if (!face) return EditorWindowEnd::kNotOpened;
    while (!interrupted.load() && !face->closeRequested() && !face->destroyed() && !face->lost()) {
        face->processEvents();
        view.run(kEventDurationNoWait);
        face->show();
        pollfd wait{face->connection(), POLLIN, 0};
        if (wait.fd >= 0) poll(&wait, 1, kWindowPollMilliseconds);
    }
    return face->lost() ? EditorWindowEnd::kLost : EditorWindowEnd::kClosed;
}

} // namespace
} // namespace quillfen::cli

extern "C" __attribute__((visibility("default"))) quillfen::cli::EditorWindowEnd
QuillfenShowEditorWindow(quillfen::host::EditorSession& view, const std::string& title,
                         const std::atomic<bool>& interrupted, std::string& error) {
    return quillfen::cli::show(view, title, interrupted, error);
}
static_assert(std::is_same_v<decltype(&QuillfenShowEditorWindow), quillfen::cli::ShowEditorWindow>);
