// A label the editor draws over its panel: the value of the control being touched, in units,
// on a dark box with a light line of text. The editor places it near the control and takes it
// away; the label itself only draws.
//
// Threads: the editor's event-loop thread.
#pragma once

#include "platform/vstgui/vstgui.h"

#include <string>

class CValueReadout : public CView {
public:
    CValueReadout();

    // The label's size for text (UTF-8): the text's widest at any of kScales plus a margin,
    // kHeight high.
    static CRect sizeFor(const std::string& text);
    // Shows text over rect (frame pixels); marks the label dirty when anything changed.
    void show(const CRect& rect, const std::string& text);
    // Hides the label (it draws nothing and covers nothing).
    void hide();
    bool isShown() const { return shown; }
    const std::string& getText() const { return text; }
    // The box and the text; nothing while hidden.
    void draw(CDrawContext* pContext) override;

    static constexpr long kHeight = 14;
    static constexpr double kFontSize = 10.0;
    // The scales the editor is drawn at.
    static constexpr double kScales[] = {1.0, 1.5, 2.0};

private:
    bool shown = false;
    std::string text;
};
