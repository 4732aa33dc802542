// The trigger plot's painter, in the drawing module: the picture drawn with cairo and written
// as a PNG.
#include "cli/TriggerPlot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace quillfen::cli {
namespace {

// The plotted area runs from x 70 to 1180, 1110 pixels, one per column.
constexpr int kWidth = 1200, kHeight = 640;
constexpr double kLeft = 70, kRight = kWidth - 20;
// The two panels: input level (0 to 1) and output (-1 to 1).
constexpr double kLevelTop = 60, kLevelBottom = 330;
constexpr double kOutputTop = 390, kOutputBottom = 590;

struct Colour {
    // Alpha defaults to opaque; kHeld's alpha is scaled per column by the held share.
    double r, g, b, a = 1.0;
};
constexpr Colour kHeld{1.0, 0.80, 0.55, 0.75};
constexpr Colour kLevel{0.20, 0.40, 0.65};
constexpr Colour kThreshold{0.85, 0.10, 0.10};
constexpr Colour kClosing{0.50, 0.20, 0.70};
constexpr Colour kOutLeft{0.15, 0.35, 0.60, 0.85};
constexpr Colour kOutRight{0.20, 0.60, 0.35, 0.60};
constexpr Colour kInk{0.15, 0.15, 0.15};
constexpr Colour kGrid{0.85, 0.85, 0.85};

void set(cairo_t* cr, const Colour& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// With right set, the text's advance is subtracted, so x is where the text ends; y is the
// baseline.
void text(cairo_t* cr, double x, double y, const std::string& s, double size = 13,
          bool right = false) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, right ? x - e.x_advance : x, y);
    cairo_show_text(cr, s.c_str());
}

} // namespace

// Each column must map to exactly one pixel of the plotted width.
static_assert(TriggerPlotColumns::kColumns == int(kRight - kLeft));

namespace {

// Where a level goes in the level panel: linear from 0 to 1 for single samples, else on a dBFS
// axis from floor (below it: at the bottom) to 0.
struct LevelAxis {
    bool decibels;
    double floor; // dBFS

    // Example with floor -60: a level of 0.1 is -20 dB, so its share is (-20 + 60) / 60 ≈ 0.667
    // and its y is about 330 - 0.667 × 270 = 150. Zero, anything below the floor and anything
    // above 1 are clamped to the bottom or top.
    double y(float level) const {
        double share = level;
        if (decibels)
            share = level > 0.0f ? (20.0 * std::log10(double(level)) - floor) / -floor : 0.0;
        return kLevelBottom - std::clamp(share, 0.0, 1.0) * (kLevelBottom - kLevelTop);
    }
};

void horizontalLine(cairo_t* cr, double y, const Colour& colour, double on, double off) {
    set(cr, colour);
    cairo_set_line_width(cr, 2);
    const double dash[] = {on, off};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_move_to(cr, kLeft, y);
    cairo_line_to(cr, kRight, y);
    cairo_stroke(cr);
    // The dash is cleared so that later strokes are solid.
    cairo_set_dash(cr, nullptr, 0, 0);
}

// Seconds between the time grid's lines: about a dozen lines whatever the length.
double gridStep(double seconds) {
    // The first step giving at most 12 intervals is used: 30 s gives 60, 30 and 15 intervals, then
    // 6 at 5 s, so the step is 5 s. Longer inputs than 12 × 1200 s take 1800 s.
    for (double step : {0.5, 1.0, 2.0, 5.0, 10.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1200.0})
        if (seconds / step <= 12) return step;
    return 1800.0;
}

bool paint(const TriggerPlotPicture& picture) {
    const TriggerPlotColumns& p = *picture.columns;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    const int columns = TriggerPlotColumns::kColumns;
    const double levelScale = kLevelBottom - kLevelTop;
    const double outputMiddle = (kOutputTop + kOutputBottom) / 2;
    const double outputScale = (kOutputBottom - kOutputTop) / 2;
    const double seconds = picture.seconds;

    // Time grid across both panels.
    const double step = gridStep(seconds);
    cairo_set_line_width(cr, 1);
    // The 1e-9 keeps a line at exactly the end despite rounding; zero seconds draws no grid and so
    // never divides by zero.
    for (int k = 0; seconds > 0 && k * step <= seconds + 1e-9; ++k) {
        const double t = k * step;
        // Flooring and adding 0.5 centres the 1-pixel line on a pixel rather than across two.
        const double x = std::floor(kLeft + t / seconds * columns) + 0.5;
        set(cr, kGrid);
        cairo_move_to(cr, x, kLevelTop);
        cairo_line_to(cr, x, kOutputBottom);
        cairo_stroke(cr);
        set(cr, kInk);
        char label[16];
        // Steps of a minute or more are labelled in minutes, steps under a second with one
        // decimal.
        if (step >= 60)
            std::snprintf(label, sizeof label, "%.0f min", t / 60);
        else
            std::snprintf(label, sizeof label, step < 1 ? "%.1f s" : "%.0f s", t);
        text(cr, x - 12, kOutputBottom + 20, label, 12);
    }

    // Where the trigger held: shaded behind both panels, each column as strongly as the share
    // of its frames at which the trigger held. A column narrower than a frame shows the frame
    // at its start.
    for (int c = 0; c < columns; ++c) {
        const size_t i = size_t(c);
        // For an empty column this divides by zero; the result is replaced just below.
        double share = double(p.columns()[i].held) / double(p.starts()[i + 1] - p.starts()[i]);
        if (p.starts()[i] == p.starts()[i + 1]) {
            share = 0;
            // An empty column borrows from the next non-empty column: fully shaded if that
            // column's first frame held, otherwise unshaded. It also stays unshaded when no
            // non-empty column follows, or when there are no frames at all.
            for (size_t next = i + 1; next < p.columns().size(); ++next)
                if (p.starts()[next] < p.starts()[next + 1]) {
                    share = p.columns()[next].heldFirst ? 1 : 0;
                    break;
                }
        }
        if (share <= 0) continue;
        cairo_set_source_rgba(cr, kHeld.r, kHeld.g, kHeld.b, kHeld.a * share);
        cairo_rectangle(cr, kLeft + c, kLevelTop, 1, levelScale);
        cairo_rectangle(cr, kLeft + c, kOutputTop, 1, kOutputBottom - kOutputTop);
        cairo_fill(cr);
    }

    // The level: the highest in each column.
    const LevelAxis axis{picture.axis.decibels, picture.axis.floor};
    if (axis.decibels) {
        cairo_set_line_width(cr, 1);
        // Grid lines every 10 dB above the floor, stopping short of 0 dB at the top edge. Each dB
        // value is turned back into an amplitude so it goes through the same mapping as the
        // levels.
        for (int step = 1; axis.floor + 10.0 * step < 0.0; ++step) {
            const double db = axis.floor + 10.0 * step;
            const double y = std::floor(axis.y(float(std::pow(10.0, db / 20.0)))) + 0.5;
            set(cr, kGrid);
            cairo_move_to(cr, kLeft, y);
            cairo_line_to(cr, kRight, y);
            cairo_stroke(cr);
        }
    }
    set(cr, kLevel);
    // All bars share one path and one fill; each reaches from the column's peak down to the
    // bottom.
    for (int c = 0; c < columns; ++c) {
        const double top = axis.y(p.columns()[size_t(c)].peak);
        cairo_rectangle(cr, kLeft + c, top, 1, kLevelBottom - top);
    }
    cairo_fill(cr);

    // Output: the range of each channel in each column.
    for (size_t channel = 0; channel < 2; ++channel) {
        set(cr, channel == 0 ? kOutLeft : kOutRight);
        for (int c = 0; c < columns; ++c) {
            const auto& column = p.columns()[size_t(c)];
            const float low = column.low[channel], high = column.high[channel];
            // Since low and high include 0, every bar touches the middle line; the 1-pixel minimum
            // keeps a silent column visible as a line at 0.
            cairo_rectangle(cr, kLeft + c, outputMiddle - high * outputScale, 1,
                            std::max(1.0, (high - low) * outputScale));
        }
        cairo_fill(cr);
    }

    // The threshold, and the level an open trigger closes at where hysteresis moves it.
    const bool hysteresis = picture.closingLevel != picture.threshold;
    const double ty = axis.y(picture.threshold);
    // The closing line is drawn first, so the threshold's dashes lie over it where the two
    // coincide.
    if (hysteresis) horizontalLine(cr, axis.y(picture.closingLevel), kClosing, 3, 4);
    horizontalLine(cr, ty, kThreshold, 8, 5);

    // Frames, axes and words.
    set(cr, kInk);
    cairo_set_line_width(cr, 1);
    // The half-pixel offset and the extra pixel put the 1-pixel frame just outside the columns.
    cairo_rectangle(cr, kLeft - 0.5, kLevelTop - 0.5, columns + 1, levelScale + 1);
    cairo_rectangle(cr, kLeft - 0.5, kOutputTop - 0.5, columns + 1, kOutputBottom - kOutputTop + 1);
    cairo_stroke(cr);
    text(cr, kLeft, 26, picture.title, 17);
    text(cr, kLeft, kLevelTop - 8, picture.caption, 13);
    text(cr, kLeft, kOutputTop - 8, "output (left blue, right green)", 13);
    if (axis.decibels) {
        // Labels run from the floor up to and including 0 dB, at the same positions as the grid
        // lines.
        for (int step = 0; axis.floor + 10.0 * step <= 0.0; ++step) {
            const double db = axis.floor + 10.0 * step;
            char label[16];
            std::snprintf(label, sizeof label, "%.0f", db);
            text(cr, kLeft - 8, axis.y(float(std::pow(10.0, db / 20.0))) + 4, label, 12, true);
        }
    } else {
        text(cr, kLeft - 8, kLevelTop + 10, "1", 12, true);
        text(cr, kLeft - 8, kLevelBottom, "0", 12, true);
        // The thr label is left out within 14 pixels of the top or bottom, where it would collide
        // with the 1 and 0 labels.
        if (ty > kLevelTop + 14 && ty < kLevelBottom - 14)
            text(cr, kLeft - 8, ty + 4, "thr", 12, true);
    }
    text(cr, kLeft - 8, kOutputTop + 10, "1", 12, true);
    text(cr, kLeft - 8, outputMiddle + 4, "0", 12, true);
    text(cr, kLeft - 8, kOutputBottom, "-1", 12, true);

    // Legend, right-aligned: a swatch (a box, or a line) and its words for each item.
    struct Item {
        Colour colour;
        bool line;
        const char* words;
    };
    std::vector<Item> items = {{kHeld, false, "trigger held"}, {kThreshold, true, "threshold"}};
    if (hysteresis) items.push_back({kClosing, true, "closing level"});
    items.push_back({kLevel, false, axis.decibels ? "detected level" : "input level"});
    constexpr double kSwatch = 20, kGap = 24, ly = 18;
    cairo_set_font_size(cr, 12);
    // This first pass measures the legend so it can be placed from the right; starting at kRight -
    // width + kGap drops the trailing gap, so the last words end at kRight.
    double width = 0;
    for (const Item& item : items) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, item.words, &e);
        width += kSwatch + e.x_advance + kGap;
    }
    double lx = kRight - width + kGap;
    for (const Item& item : items) {
        set(cr, item.colour);
        if (item.line)
            cairo_rectangle(cr, lx, ly - 5, 16, 2);
        else
            cairo_rectangle(cr, lx, ly - 10, 14, 12);
        cairo_fill(cr);
        set(cr, kInk);
        cairo_text_extents_t e;
        cairo_text_extents(cr, item.words, &e);
        text(cr, lx + kSwatch, ly, item.words, 12);
        lx += kSwatch + e.x_advance + kGap;
    }

    // The surface is destroyed whether or not the PNG was written; the result reports only the
    // write.
    cairo_destroy(cr);
    const bool written =
        cairo_surface_write_to_png(surface, picture.path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

} // namespace

} // namespace quillfen::cli

// Exported unmangled, with default visibility, under the name held in kPaintTriggerPlot; the
// static_assert below keeps its type equal to PaintTriggerPlot.
extern "C" __attribute__((visibility("default"))) bool
QuillfenPaintTriggerPlot(const quillfen::cli::TriggerPlotPicture& picture) {
    return quillfen::cli::paint(picture);
}
static_assert(std::is_same_v<decltype(&QuillfenPaintTriggerPlot), quillfen::cli::PaintTriggerPlot>);
