// A value written on the panel: a line of text on the dark well the background has for it,
// left-aligned, that the editor keeps up to date. Unlike the value readout it is always shown
// and never moves.
//
// Threads: the editor's event-loop thread.
#pragma once

#include "platform/vstgui/vstgui.h"

#include <string>

class CValueLabel : public CView {
public:
    explicit CValueLabel(const CRect& size);

    // Shows text (UTF-8); marks the label dirty when it changed.
    void setText(const std::string& text);
    const std::string& getText() const { return text; }
    // The well and the text, shrunk where it would not fit the well at the scale drawn.
    void draw(CDrawContext* pContext) override;

    static constexpr double kFontSize = 9.0;

private:
    std::string text;
};
