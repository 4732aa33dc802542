// A unit's editor view opened as a host opens it, in a headless window of its own: the view
// at the window's top-left corner (so window and view pixels are the same), clicks and drags
// played through the scripted mouse, the event loop run so that the view's timer redraws,
// and the window written as a PNG.
//
// The editor's event-loop thread (the caller's). A headless session puts the Carbon clock
// under manual control, so that a run of the loop takes no real time and draws the same every
// time; a session shown in a real window (quillfen editor --window) keeps the real clock.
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
    // bundle has no view component"), or when the view cannot be made.
    // With realClock the Carbon clock is left running in real time. scale is the window's
    // backing scale (1 to 4): the view draws at it, and every size and position here is in the
    // window's pixels (the view's size times the scale).
    static std::unique_ptr<EditorSession> open(AudioUnit unit, std::string& error,
                                               bool realClock = false, double scale = 1.0);
    ~EditorSession();
    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    WindowRef window() const { return mWindow; }

    // Presses the primary button at (x, y) of the view and lets it go there.
    OSStatus click(int x, int y);
    // Presses at (x1, y1), moves to (x2, y2) with the button held, and lets it go there.
    OSStatus drag(int x1, int y1, int x2, int y2);
    // Turns the wheel at (x, y) by notches (up positive), with Shift held when fine.
    OSStatus wheel(int x, int y, int notches, bool fine);
    // Moves the pointer to (x, y) with no button held, where it rests; a point outside the
    // view takes it away.
    OSStatus hover(int x, int y);
    // Runs the event loop for seconds of the Carbon clock: queued events are handled and the
    // view's timer fires.
    void run(double seconds);
    // Whether the window shows more than one colour (the view drew something).
    bool drewSomething() const;
    // Writes the window's content as a PNG file at path (see OutputFile for a safe path).
    bool writePNG(const std::string& path) const;

private:
    EditorSession() = default;
    OSStatus press(const CarbonMouseStep* steps, ItemCount count);
    OSStatus mouseEvent(UInt32 kind, int x, int y, UInt32 modifiers, SInt32 wheelDelta);
    // The global point under window pixel (x, y).
    Point globalPoint(int x, int y) const;

    Component mComponent = nullptr;
    AudioUnitCarbonView mView = nullptr;
    WindowRef mWindow = nullptr;
    int mWidth = 0, mHeight = 0;
    double mScale = 1.0;
    bool mManualClock = false;
};

} // namespace quillfen::host
