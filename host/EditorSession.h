// A unit's editor view opened as a host opens it, in a headless window of its own: the view
// at the window's top-left corner (so window and view pixels are the same), clicks and drags
// played through the scripted mouse, the event loop run so that the view's timer redraws,
// and the window written as a PNG.
//
// The editor's event-loop thread (the caller's). A headless session puts the Carbon clock
// under manual control, so that a run of the loop takes no real time and draws the same every
// time; a session shown in a real window (quillfen editor --window) keeps the real clock.
//
// The window, its surface and the PNG are the drawing module's: the first open loads it.
#pragma once

#include "platform/audiounit/AudioToolbox.h"
#include "platform/audiounit/AudioUnitCarbonView.h"
#include "platform/carbon/Carbon.h"

#include <memory>
#include <string>

namespace quillfen::host {

class EditorSession {
public:
    // Opens the first view component the unit names that is registered, and creates the view
    // for unit. Null with a message when the unit names none or none is registered ("the
    // bundle has no view component"), when the drawing module is missing, or when the view
    // cannot be made.
    // With realClock the Carbon clock is left running in real time. scale is the window's
    // backing scale (1 to 4): the view draws at it, and every size and position here is in the
    // window's pixels (the view's size times the scale).
    static std::unique_ptr<EditorSession> open(AudioUnit unit, std::string& error,
                                               bool realClock = false, double scale = 1.0);
    virtual ~EditorSession() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual WindowRef window() const = 0;

    // Presses the primary button at (x, y) of the view and lets it go there.
    virtual OSStatus click(int x, int y) = 0;
    // Presses at (x1, y1), moves to (x2, y2) with the button held, and lets it go there.
    virtual OSStatus drag(int x1, int y1, int x2, int y2) = 0;
    // Turns the wheel at (x, y) by notches (up positive), with Shift held when fine.
    virtual OSStatus wheel(int x, int y, int notches, bool fine) = 0;
    // Moves the pointer to (x, y) with no button held, where it rests; a point outside the
    // view takes it away.
    virtual OSStatus hover(int x, int y) = 0;
    // Runs the event loop for seconds of the Carbon clock: queued events are handled and the
    // view's timer fires.
    virtual void run(double seconds) = 0;
    // Whether the window shows more than one colour (the view drew something).
    virtual bool drewSomething() const = 0;
    // Writes the window's content as a PNG file at path (see OutputFile for a safe path).
    virtual bool writePNG(const std::string& path) const = 0;
};

// The drawing module's maker of sessions (host/Drawing.h): the view component view opened for
// unit in a headless window; null with a message when it cannot be.
using OpenEditorSession = EditorSession* (*)(Component view, AudioUnit unit, std::string& error,
                                             bool realClock, double scale);
inline constexpr const char* kOpenEditorSession = "QuillfenOpenEditorSession";

} // namespace quillfen::host
