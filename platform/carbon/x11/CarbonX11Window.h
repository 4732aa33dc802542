// The X11 face of a Carbon window: an X11 window, top-level or the child of a host's window,
// that shows the Carbon window's content surface and feeds X11 input back as Carbon events.
//
// The Carbon window still draws into its image surface (the picture `quillfen editor` writes);
// show() copies to the X11 window only the pixels that changed since the last copy, plus what
// the server asked to have exposed. X11 events become the events a Carbon window sends, one
// for one, so that nothing here waits for the next:
//   button press     kEventWindowClickContentRgn to the window; until its buttons are let go
//                    the pointer is the Carbon mouse (GetCurrentEventButtonState says which
//                    are held)
//   motion           kEventMouseDragged during a press, else kEventMouseMoved
//   button release   kEventMouseUp (after a kEventMouseDragged to the release point when the
//                    pointer got there without a motion event)
//   wheel            kEventMouseWheelMoved, delta +1 up and -1 down
//   leaving          kEventMouseExited
//   expose           kEventWindowDrawContent to the window (the view draws itself whole)
//   configure        the window's content takes the X11 window's size
//   WM_DELETE_WINDOW closeRequested()
//   destroy          destroyed()
// Mouse events carry the pointer (kEventParamMouseLocation, global), the buttons held
// (kEventParamMouseChord) and the modifier keys. A press whose release never reaches the
// window (unmapped or destroyed mid-drag, the pointer taken by another client's grab) ends
// with a kEventMouseUp at the next processEvents that finds the server's buttons up.
// Timers are not run here: whoever drives the window runs the Carbon event loop (a plug-in
// host's idle call, or the command's own loop).
//
// Each face has its own display connection, so a host's connection and its error handling are
// never touched. A server that goes away sets lost(); from then on the face does nothing.
//
// Threads: the editor's event-loop thread, the one the Carbon window's view runs on.
#pragma once

#include "platform/carbon/Carbon.h"

#include <memory>
#include <string>

namespace carbon::x11 {

// The scale the desktop asks of applications on the display (empty: $DISPLAY): its Xft.dpi
// resource over 96, the hint toolkits follow; 1 when it gives none or there is no display.
double desktopScale(const std::string& display);

class CarbonX11Window {
public:
    struct Options {
        // The X display to connect to; empty for $DISPLAY.
        std::string display;
        // The host's window to embed into (an X11 window id); 0 for a top-level window.
        unsigned long parent = 0;
        // The top-level window's title.
        std::string title = "Quillfen";
        // Window pixels to a unit of the embedding host's sizes: a host that scales its own
        // windows (GTK under GDK_SCALE) reads the size hints in its units and then sizes the
        // window in those units as if they were pixels. The hints then say the size in its units,
        // and the face keeps its own size when the host makes it smaller.
        int hostUnits = 1;
    };

    // A face for window, the size of its content, mapped. Null with a one-line message when
    // there is no display to connect to, the server refuses, or the parent is no window.
    static std::unique_ptr<CarbonX11Window> open(WindowRef window, const Options& options,
                                                 std::string& error);
    // Destroys the X11 window and closes the connection; the Carbon window stays.
    ~CarbonX11Window();
    CarbonX11Window(const CarbonX11Window&) = delete;
    CarbonX11Window& operator=(const CarbonX11Window&) = delete;

    // The X11 window's id, for a host that embeds it.
    unsigned long xid() const;
    // The connection's file descriptor, for a loop that waits on it; -1 once lost.
    int connection() const;

    // Handles the X11 events waiting on the connection; never blocks.
    void processEvents();
    // Copies what changed on the content surface (and what was exposed) to the X11 window.
    void show();

    // The window manager's close button was pressed (top-level windows).
    bool closeRequested() const;
    // The server went away or broke the connection.
    bool lost() const;
    // The X11 window was destroyed by someone else (another client, or the host with its own
    // window); the face shows nothing more.
    bool destroyed() const;

    struct State;

private:
    explicit CarbonX11Window(std::unique_ptr<State> state);
    std::unique_ptr<State> mState;
};

} // namespace carbon::x11
