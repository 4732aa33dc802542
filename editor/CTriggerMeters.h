// The editor's two views of what the trigger does: a lamp, lit while the trigger holds, and a
// level meter beside the threshold slider, on the slider's scale, with a peak-hold mark. Both
// are plain views (they take no mouse), told their state by the editor's timer and redrawn by
// the frame's idle only when a drawn pixel would change.
//
// Threads: everything on the editor's event-loop thread.
#pragma once

#include "platform/vstgui/vstgui.h"

class CTriggerLamp : public CView {
public:
    explicit CTriggerLamp(const CRect& size);

    // Marks the lamp dirty when the state changes.
    void setLit(bool lit);
    bool isLit() const { return lit; }
    // The frame's background where the lamp sits, then the lamp: dark, or glowing.
    void draw(CDrawContext* pContext) override;

private:
    bool lit = false;
};

class CLevelMeter : public CView {
public:
    explicit CLevelMeter(const CRect& size);

    // The level and the peak-hold mark, each 0 … 1 (limited); marks the meter dirty when the
    // bar's top row or the mark's row changes.
    void setLevels(float level, float peak);
    float getLevel() const { return level; }
    float getPeak() const { return peak; }
    // The field, the bar from the bottom up to the level, and a two-row mark at the peak (none
    // at 0). Rows are counted as the fill sliders count them, so a level equal to the threshold
    // reaches the threshold bar's top row.
    void draw(CDrawContext* pContext) override;

    // The row of the control at which a bar for value begins (height at 0, 0 at 1).
    long rowOf(float value) const;

    CColor backColor = {21, 23, 27, 0};    // the well the meter sits in
    CColor barColor = {95, 168, 211, 0};   // the level
    CColor peakColor = {230, 189, 114, 0}; // the peak-hold mark, the artwork's accent

private:
    float level = 0.0f;
    float peak = 0.0f;
};
