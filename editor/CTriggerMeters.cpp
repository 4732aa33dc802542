/*
 * Draws the trigger lamp and the level meter. Each paints its whole view on an offscreen surface
 * of the view's size and copies it to the context at the view's rectangle. The setters mark a view
 * dirty only when a drawn pixel would change, and each draw marks its view clean again.
 */
#include "editor/CTriggerMeters.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace {

// Keeps a level within 0 … 1: 1.7 becomes 1, and −0.2 becomes 0.
float limited(float value) {
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f; // NaN too becomes 0
}

void setSource(cairo_t* cr, unsigned rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                         (rgb & 0xff) / 255.0);
}

} // namespace

CTriggerLamp::CTriggerLamp(const CRect& size) : CView(size) {
    setMouseEnabled(false);
}

void CTriggerLamp::setLit(bool on) {
    if (on == lit) return;
    lit = on;
    setDirty(true);
}

void CTriggerLamp::draw(CDrawContext* pContext) {
    if (!pContext) return;
    const long w = size.width(), h = size.height();
    auto* offscreen = new COffscreenContext(pParent, w, h, kBlackCColor);
    // The lamp is round, so the corners outside its circle show the frame's background, taken from
    // the lamp's own position in it; without a background they stay black.
    if (CBitmap* background = pParent ? pParent->getBackground() : nullptr)
        background->draw(offscreen, CRect(0, 0, w, h), CPoint(size.left, size.top));

    cairo_t* cr = offscreen->getCairo();
    // The radius leaves a pixel inside the smaller side for the 1-pixel outline: a 20 × 16 lamp
    // gets r = 7 around (10, 8).
    const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) / 2.0 - 1.0;
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    if (lit) {
        cairo_pattern_t* glow = cairo_pattern_create_radial(cx - r / 3, cy - r / 3, 0, cx, cy, r);
        cairo_pattern_add_color_stop_rgb(glow, 0, 1.0, 0.97, 0.85);
        cairo_pattern_add_color_stop_rgb(glow, 0.45, 1.0, 0.76, 0.30);
        cairo_pattern_add_color_stop_rgb(glow, 1, 0.85, 0.50, 0.08);
        cairo_set_source(cr, glow);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(glow);
    } else {
        setSource(cr, 0x3b3326);
        cairo_fill_preserve(cr);
    }
    setSource(cr, 0x15171b);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);

    offscreen->copyFrom(pContext, size, CPoint(0, 0));
    offscreen->forget();
    setDirty(false);
}

CLevelMeter::CLevelMeter(const CRect& size) : CView(size) {
    setMouseEnabled(false);
}

long CLevelMeter::rowOf(float value) const {
    const long h = size.height();
    return h - long(float(h) * value);
}

void CLevelMeter::setLevels(float newLevel, float newPeak) {
    newLevel = limited(newLevel);
    newPeak = limited(newPeak);
    // Compares rows, not values, so a level that moves within one pixel row costs no redraw; the
    // stored values still follow every call.
    if (rowOf(newLevel) != rowOf(level) || rowOf(newPeak) != rowOf(peak)) setDirty(true);
    level = newLevel;
    peak = newPeak;
}

void CLevelMeter::draw(CDrawContext* pContext) {
    if (!pContext) return;
    const long w = size.width(), h = size.height();
    auto* offscreen = new COffscreenContext(pParent, w, h, kBlackCColor);
    const auto box = [offscreen](const CRect& r, CColor colour) {
        offscreen->setFrameColor(colour);
        offscreen->setFillColor(colour);
        offscreen->drawRect(r);
        offscreen->fillRect(r);
    };
    box(CRect(0, 0, w, h), backColor);
    box(CRect(0, rowOf(level), w, h), barColor);
    if (peak > 0.0f) {
        // The mark is two rows high; near 0 the row is held at h − 2 so that the mark stays inside
        // the control.
        const long top = std::min(rowOf(peak), h - 2);
        box(CRect(0, top, w, top + 2), peakColor);
    }
    offscreen->copyFrom(pContext, size, CPoint(0, 0));
    offscreen->forget();
    setDirty(false);
}
