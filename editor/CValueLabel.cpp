/*
 * Draws a line of text on a dark well, through an offscreen surface copied to the view's
 * rectangle; setText marks the label dirty only when the text changes.
 */
#include "editor/CValueLabel.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kFont = "DejaVu Sans Condensed";
constexpr double kMargin = 3.0; // points of well left and right of the text

} // namespace

CValueLabel::CValueLabel(const CRect& size) : CView(size) {
    setMouseEnabled(false);
}

void CValueLabel::setText(const std::string& newText) {
    if (newText == text) return;
    text = newText;
    setDirty(true);
}

void CValueLabel::draw(CDrawContext* pContext) {
    // Marks the label clean first, so a draw without a context or size still leaves it clean.
    setDirty(false);
    if (!pContext || size.isEmpty()) return;
    const long w = size.width(), h = size.height();
    auto* offscreen = new COffscreenContext(pParent, w, h, kBlackCColor);
    cairo_t* cr = offscreen->getCairo();
    cairo_set_source_rgb(cr, 0x15 / 255.0, 0x17 / 255.0, 0x1b / 255.0);
    cairo_paint(cr);
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    double fontSize = kFontSize;
    // Shrinks the font half a point at a time from kFontSize until the text fits between the
    // margins or reaches 6 points: in a 40-pixel well it must fit 34.
    for (;; fontSize -= 0.5) {
        cairo_set_font_size(cr, fontSize);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, text.c_str(), &extents);
        if (std::max(extents.x_advance, extents.x_bearing + extents.width) <=
                double(w) - 2 * kMargin ||
            fontSize <= 6.0)
            break;
    }
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    cairo_set_source_rgb(cr, 0xe6 / 255.0, 0xbd / 255.0, 0x72 / 255.0);
    // Centres the line on the font's ascent and descent, rounded to a whole pixel.
    cairo_move_to(cr, kMargin, std::round((double(h) + font.ascent - font.descent) / 2.0));
    cairo_show_text(cr, text.c_str());
    offscreen->copyFrom(pContext, size, CPoint(0, 0));
    offscreen->forget();
}
