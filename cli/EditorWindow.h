// quillfen editor --window: the editor's headless window shown in a top-level X11 window, in
// the drawing module (host/Drawing.h), run by the command's own event loop.
#pragma once

#include "host/EditorSession.h"

#include <atomic>
#include <string>

namespace quillfen::cli {

enum class EditorWindowEnd {
    kClosed,    // its close button, the window destroyed, or interrupted set
    kLost,      // the connection to the X server was closed
    kNotOpened, // no window (the reason in error)
};

// Shows view (opened with the real clock) under title until the window is closed or
// interrupted is set (from a signal handler).
using ShowEditorWindow = EditorWindowEnd (*)(host::EditorSession& view, const std::string& title,
                                             const std::atomic<bool>& interrupted,
                                             std::string& error);
inline constexpr const char* kShowEditorWindow = "QuillfenShowEditorWindow";

} // namespace quillfen::cli
