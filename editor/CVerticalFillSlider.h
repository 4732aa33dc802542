// The editor's fill slider: a vertical slider without bitmaps that draws a coloured bar on a
// plain field, from a fixed level (the origin) to the level of its value. With origin 0 the bar
// fills up from the bottom; with origin 0.5 it grows up or down from the middle. A callback may
// turn the value into a line of white text drawn over the bar.
//
// Threads: drawing and the mouse handling (inherited from CVerticalSlider) run on the editor's
// event-loop thread; setValue may come from the thread on which the host sets parameters.
#pragma once

#include "platform/vstgui/vstcontrols.h"

class CVerticalFillSlider : public CVerticalSlider {
public:
    // The arguments of CVerticalSlider; the editor passes no bitmaps and kBottom.
    CVerticalFillSlider(const CRect& size, CControlListener* listener, long tag, long iMinPos,
                        long iMaxPos, CBitmap* handle, CBitmap* background,
                        const CPoint& offset = CPoint(0, 0), const long style = kBottom);
    ~CVerticalFillSlider() override;

    // Draws field, bar and text on a surface of the control's size, copies it to the context at
    // the control's rectangle and marks the control clean.
    void draw(CDrawContext* pContext) override;
    // Writes the text for a value into a buffer of 256 bytes; null: no text.
    virtual void setStringConvert(void (*convert)(float value, char* string));

    float origin = 0.f;                // value level at which the bar starts, 0 ... 1
    long textTop = 0;                  // top of the text line, pixels from the control's top
    long textHeight = 15;              // pixels
    CColor fillColor = {239, 0, 0, 0}; // the bar, its outline included
    CColor backColor = {0, 0, 0, 0};   // the field behind the bar, its outline included
    void (*stringConvert)(float value, char* string) = nullptr;
};
