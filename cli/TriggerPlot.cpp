#include "cli/TriggerPlot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillfen::cli {
namespace {

constexpr int kWidth = 1200, kHeight = 640;
constexpr double kLeft = 70, kRight = kWidth - 20;
// The two panels: input level (0 to 1) and output (-1 to 1).
constexpr double kLevelTop = 60, kLevelBottom = 330;
constexpr double kOutputTop = 390, kOutputBottom = 590;

struct Colour {
    double r, g, b, a = 1.0;
};
constexpr Colour kHeld{1.0, 0.80, 0.55, 0.75};
constexpr Colour kLevel{0.20, 0.40, 0.65};
constexpr Colour kThreshold{0.85, 0.10, 0.10};
constexpr Colour kOutLeft{0.15, 0.35, 0.60, 0.85};
constexpr Colour kOutRight{0.20, 0.60, 0.35, 0.60};
constexpr Colour kInk{0.15, 0.15, 0.15};
constexpr Colour kGrid{0.85, 0.85, 0.85};

void set(cairo_t* cr, const Colour& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void text(cairo_t* cr, double x, double y, const std::string& s, double size = 13,
          bool right = false) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, right ? x - e.x_advance : x, y);
    cairo_show_text(cr, s.c_str());
}

} // namespace

bool drawTriggerPlot(const TriggerPlot& p, const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    const int columns = int(kRight - kLeft);
    const auto columnStart = [&](int column) {
        return size_t(double(column) * p.frames / columns);
    };
    const double levelScale = kLevelBottom - kLevelTop;
    const double outputMiddle = (kOutputTop + kOutputBottom) / 2;
    const double outputScale = (kOutputBottom - kOutputTop) / 2;
    const double seconds = p.frames / p.sampleRate;

    // Time grid across both panels, a line per second (or per 0.5 s for short inputs).
    const double step = seconds > 20 ? 5 : seconds > 4 ? 1 : 0.5;
    cairo_set_line_width(cr, 1);
    for (int k = 0; k * step <= seconds + 1e-9; ++k) {
        const double t = k * step;
        const double x = std::floor(kLeft + t / seconds * columns) + 0.5;
        set(cr, kGrid);
        cairo_move_to(cr, x, kLevelTop);
        cairo_line_to(cr, x, kOutputBottom);
        cairo_stroke(cr);
        set(cr, kInk);
        char label[16];
        std::snprintf(label, sizeof label, step < 1 ? "%.1f s" : "%.0f s", t);
        text(cr, x - 12, kOutputBottom + 20, label, 12);
    }

    // Where the trigger held: shaded behind both panels.
    set(cr, kHeld);
    for (int c = 0; c < columns; ++c) {
        const size_t from = columnStart(c), to = std::max(columnStart(c + 1), from + 1);
        bool held = false;
        for (size_t i = from; i < to && i < p.frames && !held; ++i)
            held = (*p.holds)[i];
        if (!held) continue;
        cairo_rectangle(cr, kLeft + c, kLevelTop, 1, levelScale);
        cairo_rectangle(cr, kLeft + c, kOutputTop, 1, kOutputBottom - kOutputTop);
    }
    cairo_fill(cr);

    // Input level: the largest |(L + R) / 2| in each column.
    set(cr, kLevel);
    for (int c = 0; c < columns; ++c) {
        float peak = 0;
        for (size_t i = columnStart(c); i < columnStart(c + 1) && i < p.frames; ++i)
            peak = std::max(peak, std::fabs((p.inputLeft[i] + p.inputRight[i]) * 0.5f));
        const double h = std::min(1.0f, peak) * levelScale;
        cairo_rectangle(cr, kLeft + c, kLevelBottom - h, 1, h);
    }
    cairo_fill(cr);

    // Output: the range of each channel in each column.
    for (const auto& [samples, colour] :
         {std::pair{p.outputLeft, kOutLeft}, std::pair{p.outputRight, kOutRight}}) {
        set(cr, colour);
        for (int c = 0; c < columns; ++c) {
            float low = 0, high = 0;
            for (size_t i = columnStart(c); i < columnStart(c + 1) && i < p.frames; ++i) {
                low = std::min(low, samples[i]);
                high = std::max(high, samples[i]);
            }
            cairo_rectangle(cr, kLeft + c, outputMiddle - high * outputScale, 1,
                            std::max(1.0, (high - low) * outputScale));
        }
        cairo_fill(cr);
    }

    // The threshold.
    const double ty = kLevelBottom - std::min(1.0f, p.trigger.threshold) * levelScale;
    set(cr, kThreshold);
    cairo_set_line_width(cr, 2);
    const double dash[] = {8, 5};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_move_to(cr, kLeft, ty);
    cairo_line_to(cr, kRight, ty);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);

    // Frames, axes and words.
    set(cr, kInk);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, kLeft - 0.5, kLevelTop - 0.5, columns + 1, levelScale + 1);
    cairo_rectangle(cr, kLeft - 0.5, kOutputTop - 0.5, columns + 1, kOutputBottom - kOutputTop + 1);
    cairo_stroke(cr);
    text(cr, kLeft, 26, "Quillfen: the trigger on the input, and the output", 17);
    char caption[160];
    const int holdSamples = int(p.trigger.holdLength * 44100.0f + 0.5f);
    std::snprintf(caption, sizeof caption,
                  "input level |(L+R)/2|, threshold %.2f (direction %s, hold %d samples)",
                  p.trigger.threshold, p.trigger.direction >= 0.5f ? "up" : "down", holdSamples);
    text(cr, kLeft, kLevelTop - 8, caption, 13);
    text(cr, kLeft, kOutputTop - 8, "output (left blue, right green)", 13);
    text(cr, kLeft - 8, kLevelTop + 10, "1", 12, true);
    text(cr, kLeft - 8, kLevelBottom, "0", 12, true);
    text(cr, kLeft - 8, ty + 4, "thr", 12, true);
    text(cr, kLeft - 8, kOutputTop + 10, "1", 12, true);
    text(cr, kLeft - 8, outputMiddle + 4, "0", 12, true);
    text(cr, kLeft - 8, kOutputBottom, "-1", 12, true);
    // Legend.
    const double lx = kRight - 330, ly = 18;
    set(cr, kHeld);
    cairo_rectangle(cr, lx, ly - 10, 14, 12);
    cairo_fill(cr);
    set(cr, kInk);
    text(cr, lx + 20, ly, "trigger held", 12);
    set(cr, kThreshold);
    cairo_rectangle(cr, lx + 110, ly - 5, 16, 2);
    cairo_fill(cr);
    set(cr, kInk);
    text(cr, lx + 132, ly, "threshold", 12);
    set(cr, kLevel);
    cairo_rectangle(cr, lx + 210, ly - 10, 14, 12);
    cairo_fill(cr);
    set(cr, kInk);
    text(cr, lx + 230, ly, "input level", 12);

    cairo_destroy(cr);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

} // namespace quillfen::cli
