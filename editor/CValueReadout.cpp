#include "editor/CValueReadout.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kFont = "sans-serif";
constexpr long kMargin = 4; // pixels of box left and right of the text

void selectFont(cairo_t* cr) {
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, CValueReadout::kFontSize);
}

} // namespace

CValueReadout::CValueReadout() : CView(CRect(0, 0, 0, 0)) {
    setMouseEnabled(false);
}

CRect CValueReadout::sizeFor(const std::string& text) {
    // Glyph advances are rounded to whole device pixels, so a text is wider in points at some
    // scales than at others (at 1.5 by up to a pixel a glyph): the label takes the widest.
    double widest = 0.0;
    for (double scale : kScales) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, scale, scale);
        selectFont(cr);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, text.c_str(), &extents);
        widest = std::max({widest, extents.x_advance, extents.x_bearing + extents.width});
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    return CRect(0, 0, long(std::ceil(widest)) + 2 * kMargin, kHeight);
}

void CValueReadout::show(const CRect& rect, const std::string& newText) {
    if (shown && rect == size && newText == text) return;
    shown = true;
    text = newText;
    setViewSize(rect); // marks the label dirty
}

void CValueReadout::hide() {
    if (!shown) return;
    shown = false;
    setViewSize(CRect(0, 0, 0, 0));
    setDirty(false);
}

void CValueReadout::draw(CDrawContext* pContext) {
    setDirty(false);
    if (!pContext || !shown || size.isEmpty()) return;
    const long w = size.width(), h = size.height();
    auto* offscreen = new COffscreenContext(pParent, w, h, kBlackCColor);
    cairo_t* cr = offscreen->getCairo();
    cairo_set_source_rgb(cr, 0x15 / 255.0, 0x17 / 255.0, 0x1b / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0xe6 / 255.0, 0xbd / 255.0, 0x72 / 255.0);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, 0.5, 0.5, double(w) - 1.0, double(h) - 1.0);
    cairo_stroke(cr);
    selectFont(cr);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    cairo_set_source_rgb(cr, 0xd6 / 255.0, 0xda / 255.0, 0xe0 / 255.0);
    cairo_move_to(cr, double(kMargin), std::round((double(h) + font.ascent - font.descent) / 2.0));
    cairo_show_text(cr, text.c_str());
    offscreen->copyFrom(pContext, size, CPoint(0, 0));
    offscreen->forget();
}
