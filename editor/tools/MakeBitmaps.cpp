// Draws the editor's bitmaps into a folder at build time:
//   bmp10001.png  the background, 762 × 268, with the captions of every control: the panel of
//                 the first eleven parameters in its top left 450 × 220 pixels, the listening
//                 section beside it, and beneath both the value strip (a cell for each control
//                 and one for the host's tempo: its caption and the well its value is written in)
//   bmp10002.png  and on: each button's and switch's bitmap, the number its row of the control
//                 table (QuillfenLayout.h) gives, one picture of the control's size for each word
//                 of its parameter, stacked: the picture of word i is the control with word i
//                 chosen. An on/off button and a stepping switch show their word and an icon; a
//                 switch of rows lists every word, the chosen one lit; a spin box shows the
//                 chosen word and its arrows.
// and each again for high-density screens, drawn (not enlarged) at 1.5 and 2 times the size:
// bmp10001@1.5x.png, bmp10001@2x.png and so on.
// The background also holds the wells of the trigger lamp and the level meter, which the
// editor draws over them. The control rectangles are the editor's own (QuillfenLayout.h); the
// background leaves them plain (each control paints its own rectangle) and frames them.
// Nothing of the listening section or the strip reaches into the panel's 450 × 220 pixels,
// so that the panel looks as it did before they were added.
//
// Usage: MakeBitmaps <output folder> <bitmap number>...
// The numbers are those of the files the build expects (10001 for bmp10001.png and its scaled
// copies); where they are not exactly those the control table gives, nothing is drawn and the
// tool names the numbers missing on either side, so that the build's list cannot fall behind
// the table.
//        MakeBitmaps --captions
// prints each parameter's caption, one "name: caption" line each.
#include "editor/QuillfenLayout.h"
#include "effect/QuillfenParameters.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

namespace layout = quillfen::layout;

struct Colour {
    double r, g, b;
};

Colour rgb(unsigned hex) {
    return {((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0};
}

void setColour(cairo_t* cr, Colour c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

const Colour kPanelTop = rgb(0x30343c);
const Colour kPanelBottom = rgb(0x1e2126);
const Colour kSection = rgb(0x363b44);
const Colour kSectionEdge = rgb(0x4a505b);
const Colour kWell = rgb(0x15171b);
const Colour kCaption = rgb(0xd6dae0);
const Colour kHeading = rgb(0x8d96a3);
const Colour kAccent = rgb(0xe6bd72);
const Colour kButtonFace = rgb(0x4b525e);
const Colour kButtonEdge = rgb(0x707987);

constexpr const char* kSans = "sans-serif";
// Narrow captions: neighbouring sliders are only 22 pixels apart.
constexpr const char* kNarrow = "DejaVu Sans Condensed";

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -1.5708, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, 1.5708);
    cairo_arc(cr, x + r, y + h - r, r, 1.5708, 3.14159);
    cairo_arc(cr, x + r, y + r, r, 3.14159, 4.71239);
    cairo_close_path(cr);
}

// Text centred on x with its baseline at y.
void centredText(cairo_t* cr, const char* text, double x, double y, double size,
                 cairo_font_weight_t weight = CAIRO_FONT_WEIGHT_NORMAL,
                 const char* family = kSans) {
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, weight);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    cairo_move_to(cr, x - extents.x_advance / 2, y);
    cairo_show_text(cr, text);
}

// Text centred on x with its baseline at y, at size or smaller where it is wider than width:
// it keeps clear of what bounds it at the scale cr draws at.
void fittedText(cairo_t* cr, const char* text, double x, double y, double size, double width,
                cairo_font_weight_t weight = CAIRO_FONT_WEIGHT_NORMAL, const char* family = kSans) {
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, weight);
    cairo_text_extents_t extents;
    for (;; size -= 0.25) {
        cairo_set_font_size(cr, size);
        cairo_text_extents(cr, text, &extents);
        if (std::max(extents.x_advance, extents.x_bearing + extents.width) <= width || size <= 5)
            break;
    }
    centredText(cr, text, x, y, size, weight, family);
}

// A scale the bitmaps are drawn at, and the suffix of their names there.
struct Scale {
    double factor;
    const char* suffix;
};
constexpr Scale kScales[] = {{1.0, ""}, {1.5, "@1.5x"}, {2.0, "@2x"}};

// A surface of w × h pixels at the scale, drawn on in those pixels.
cairo_t* createAt(const Scale& scale, int w, int h, cairo_surface_t*& surface) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(std::ceil(w * scale.factor)),
                                         int(std::ceil(h * scale.factor)));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale.factor, scale.factor);
    return cr;
}

// Saves bitmap number (10001: bmp10001.png) at the scale.
bool save(cairo_surface_t* surface, const std::string& folder, long number, const Scale& scale) {
    const std::string name = "bmp" + std::to_string(number) + scale.suffix + ".png";
    const std::string path = folder + "/" + name;
    if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "MakeBitmaps: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// ---- background ----

struct Section {
    const char* heading;
    double left, right;
};

// A control rectangle of the editor (left, top, right, bottom; right and bottom exclusive)
// and the caption under it.
struct Slot {
    const char* caption;
    double left, top, right, bottom;
};

constexpr Slot slot(const char* caption, const layout::Place& p) {
    return {caption, double(p.left), double(p.top), double(p.right), double(p.bottom)};
}

// A parameter's control, captioned with the parameter's own caption.
constexpr Slot slot(const layout::Control& c) {
    return slot(kParameterTable[size_t(c.parameter)].caption, c.place);
}

constexpr bool isSlider(const layout::Control& c) {
    return c.kind == layout::Kind::kFillSlider;
}

const Section kSections[] = {
    {"level", 14, 51},
    {"filter", 70, 158},
    {"delay", 172, 254},
    {"trigger", 268, 358},
    {"mix", 368, 440},
    // Beside the panel: how the trigger listens, and how the echo comes and goes.
    {"listen", 460, 633},
    {"echo", 647, 752},
    {"gate", 766, 830},
    {"hear", 844, 946},
};

// The trigger's meters, which the editor draws itself: the input level left of the threshold
// slider (a well like the sliders'), and a round lamp above the direction button.
const Slot kLevelMeter = slot("", layout::kLevelMeter);
const Slot kLamp = slot("held", layout::kTriggerLamp);

constexpr int kWidth = int(layout::kWidth), kHeight = int(layout::kHeight),
              kPanelHeight = int(layout::kPanelHeight);
constexpr double kClassicWidth = double(layout::kClassicWidth);
constexpr double kSectionTop = 50, kSectionBottom = 216, kCaptionBaseline = 209;

constexpr const char* kTempoCaption = "tempo";

// A cell of the value strip: the caption, right-aligned before the value's well.
void valueCell(cairo_t* cr, const char* caption, const layout::Place& cell) {
    const layout::Place value = layout::valuePlace(cell);
    setColour(cr, kWell);
    roundedRect(cr, double(value.left), double(value.top), double(value.right - value.left),
                double(value.bottom - value.top), 2);
    cairo_fill(cr);
    setColour(cr, kHeading);
    cairo_select_font_face(cr, kNarrow, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 9);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, caption, &extents);
    cairo_move_to(cr, double(value.left) - 4 - extents.x_advance, double(cell.bottom) - 3);
    cairo_show_text(cr, caption);
}

void drawBackground(cairo_t* cr) {
    // The panel's gradient, padded with its last colour beneath it.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, kPanelHeight);
    cairo_pattern_add_color_stop_rgb(gradient, 0, kPanelTop.r, kPanelTop.g, kPanelTop.b);
    cairo_pattern_add_color_stop_rgb(gradient, 1, kPanelBottom.r, kPanelBottom.g, kPanelBottom.b);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);

    // Title bar: name, a short description, the maker.
    setColour(cr, kAccent);
    cairo_select_font_face(cr, kSans, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 22);
    cairo_move_to(cr, 16, 33);
    cairo_show_text(cr, "Quillfen");
    setColour(cr, kHeading);
    cairo_select_font_face(cr, kSans, CAIRO_FONT_SLANT_ITALIC, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10);
    cairo_move_to(cr, 124, 32);
    cairo_show_text(cr, "threshold-triggered delay");
    cairo_select_font_face(cr, kSans, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 10);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, "VELDRANI", &extents);
    cairo_move_to(cr, kClassicWidth - 16 - extents.x_advance, 32);
    cairo_show_text(cr, "VELDRANI");
    setColour(cr, kSectionEdge);
    cairo_rectangle(cr, 16, 40, kClassicWidth - 32, 1);
    cairo_fill(cr);
    // The listening section's own title and rule, clear of the panel's.
    setColour(cr, kHeading);
    cairo_select_font_face(cr, kSans, CAIRO_FONT_SLANT_ITALIC, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10);
    cairo_move_to(cr, kClassicWidth + 12, 32);
    cairo_show_text(cr, "how the trigger listens");
    setColour(cr, kSectionEdge);
    cairo_rectangle(cr, kClassicWidth + 12, 40, kWidth - kClassicWidth - 28, 1);
    cairo_fill(cr);

    for (const Section& s : kSections) {
        roundedRect(cr, s.left + 0.5, kSectionTop + 0.5, s.right - s.left - 1,
                    kSectionBottom - kSectionTop - 1, 5);
        setColour(cr, kSection);
        cairo_fill_preserve(cr);
        setColour(cr, kSectionEdge);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        setColour(cr, kHeading);
        centredText(cr, s.heading, (s.left + s.right) / 2, kSectionTop + 14, 9,
                    CAIRO_FONT_WEIGHT_BOLD);
    }

    // Each control sits in a dark well one pixel larger than itself.
    auto well = [cr](const Slot& s) {
        setColour(cr, kWell);
        cairo_rectangle(cr, s.left - 1, s.top - 1, s.right - s.left + 2, s.bottom - s.top + 2);
        cairo_fill(cr);
    };
    for (const layout::Control& c : layout::kControls) {
        if (!isSlider(c)) continue;
        const Slot s = slot(c);
        well(s);
        setColour(cr, kCaption);
        centredText(cr, s.caption, (s.left + s.right) / 2, kCaptionBaseline, 9,
                    CAIRO_FONT_WEIGHT_NORMAL, kNarrow);
    }
    // Scale marks beside the tall sliders: full, half, empty.
    setColour(cr, kHeading);
    for (const layout::Control& c : layout::kControls) {
        const Slot s = slot(c);
        if (!isSlider(c) || s.bottom - s.top < 100) continue;
        for (double level : {0.0, 0.5, 1.0}) {
            const double y = s.bottom - 1 - level * (s.bottom - s.top - 1);
            cairo_rectangle(cr, s.left - 5, y, 3, 1);
            cairo_fill(cr);
        }
    }
    well(kLevelMeter);
    // The lamp's socket: a dark ring round the unlit lamp.
    const double lampX = (kLamp.left + kLamp.right) / 2, lampY = (kLamp.top + kLamp.bottom) / 2;
    cairo_arc(cr, lampX, lampY, (kLamp.right - kLamp.left) / 2.0 + 1.0, 0, 2 * 3.14159265);
    setColour(cr, kWell);
    cairo_fill(cr);
    setColour(cr, kCaption);
    centredText(cr, kLamp.caption, lampX, kLamp.bottom + 12, 8, CAIRO_FONT_WEIGHT_NORMAL, kNarrow);
    // Buttons and word switches, captioned under their wells.
    for (const layout::Control& c : layout::kControls) {
        if (isSlider(c)) continue;
        const Slot s = slot(c);
        well(s);
        setColour(cr, kCaption);
        centredText(cr, s.caption, (s.left + s.right) / 2, s.bottom + 13, 9,
                    CAIRO_FONT_WEIGHT_NORMAL, kNarrow);
    }
    // The value strip: each control's caption and the well the editor writes its value in.
    for (const layout::Control& c : layout::kControls)
        valueCell(cr, slot(c).caption, layout::valueCell(c));
    valueCell(cr, kTempoCaption, layout::cellAt(layout::kTempoCell));
}

// ---- buttons ----

// One state of a button: a raised face over the section colour, an icon and a word.
void buttonFace(cairo_t* cr, double top, double width, double height) {
    setColour(cr, kSection);
    cairo_rectangle(cr, 0, top, width, height);
    cairo_fill(cr);
    roundedRect(cr, 0.5, top + 0.5, width - 1, height - 1, 3);
    cairo_pattern_t* face = cairo_pattern_create_linear(0, top, 0, top + height);
    const Colour light = rgb(0x5a6270);
    cairo_pattern_add_color_stop_rgb(face, 0, light.r, light.g, light.b);
    cairo_pattern_add_color_stop_rgb(face, 1, kButtonFace.r, kButtonFace.g, kButtonFace.b);
    cairo_set_source(cr, face);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(face);
    setColour(cr, kButtonEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// A small filter response: flat then falling (low-pass) or rising then flat (high-pass).
void filterCurve(cairo_t* cr, double x, double top, bool highPass) {
    const double w = 12, y0 = top + 6, y1 = top + 15;
    cairo_set_line_width(cr, 1.5);
    if (highPass) {
        cairo_move_to(cr, x, y1);
        cairo_curve_to(cr, x + 3, y1, x + 4, y0, x + 7, y0);
        cairo_line_to(cr, x + w, y0);
    } else {
        cairo_move_to(cr, x, y0);
        cairo_line_to(cr, x + 5, y0);
        cairo_curve_to(cr, x + 8, y0, x + 9, y1, x + w, y1);
    }
    cairo_stroke(cr);
}

// A button's pictures: its face, the icon and the parameter's word for each word. The icon
// shows the first word one way and the others the other: a filter response falling or
// rising, an arrow down or up, a lamp dark or lit.
void drawButton(cairo_t* cr, const layout::Control& c, const ParameterInfo& p, double w, double h) {
    using layout::Icon;
    for (int i = 0; i < p.wordCount(); ++i) {
        const double top = i * h;
        const bool first = i == 0;
        buttonFace(cr, top, w, h);
        switch (c.icon) {
        case Icon::kFilterSlope:
            setColour(cr, kAccent);
            filterCurve(cr, 5, top, !first);
            setColour(cr, kCaption);
            centredText(cr, p.word(i), 28, top + 14, 10, CAIRO_FONT_WEIGHT_BOLD);
            break;
        case Icon::kArrow: {
            // The arrow above its word.
            setColour(cr, kAccent);
            const double cx = w / 2;
            cairo_move_to(cr, cx - 5, top + (first ? 7 : 15));
            cairo_line_to(cr, cx + 5, top + (first ? 7 : 15));
            cairo_line_to(cr, cx, top + (first ? 15 : 7));
            cairo_close_path(cr);
            cairo_fill(cr);
            // The word keeps a pixel clear of the face's edge on either side.
            setColour(cr, kCaption);
            fittedText(cr, p.word(i), cx, top + 28, 8, w - 4, CAIRO_FONT_WEIGHT_NORMAL, kNarrow);
            break;
        }
        case Icon::kLamp:
            cairo_arc(cr, 10, top + 10, 4, 0, 2 * 3.14159265);
            setColour(cr, first ? kWell : kAccent);
            cairo_fill_preserve(cr);
            setColour(cr, kButtonEdge);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            setColour(cr, kCaption);
            centredText(cr, p.word(i), 27, top + 14, 10, CAIRO_FONT_WEIGHT_BOLD);
            break;
        case Icon::kNone:
            setColour(cr, kCaption);
            centredText(cr, p.word(i), w / 2, top + h / 2 + 4, 10, CAIRO_FONT_WEIGHT_BOLD);
            break;
        }
    }
}

// A word switch: every picture shows all the words, one a row, the chosen one lit; the editor
// takes a click on a row for its word.
void drawWordRows(cairo_t* cr, const ParameterInfo& p, double w, double h) {
    const int n = p.wordCount();
    const double row = h / n;
    for (int state = 0; state < n; ++state) {
        const double top = state * h;
        buttonFace(cr, top, w, h);
        for (int i = 0; i < n; ++i) {
            const double y = top + i * row;
            if (i == state) {
                roundedRect(cr, 3, y + 2, w - 6, row - 4, 2);
                setColour(cr, kAccent);
                cairo_fill(cr);
                setColour(cr, kWell);
            } else {
                setColour(cr, kCaption);
            }
            centredText(cr, p.word(i), w / 2.0, y + row / 2 + 3, 9,
                        i == state ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL, kNarrow);
        }
    }
}

// A spin box: the chosen word (the first, "off", in the caption colour, the others in the
// accent) and, at the right, the arrows up (the next word) and down (the previous), dimmed at
// the last and the first word.
void drawSpinBox(cairo_t* cr, const ParameterInfo& p, double w, double h) {
    const int n = p.wordCount();
    const double arrowX = w - 8.0, mid = h / 2.0;
    for (int state = 0; state < n; ++state) {
        const double top = state * h;
        buttonFace(cr, top, w, h);
        setColour(cr, state == 0 ? kCaption : kAccent);
        centredText(cr, p.word(state), (w - 12) / 2.0 + 1, top + mid + 4, 10,
                    CAIRO_FONT_WEIGHT_BOLD, kNarrow);
        for (const bool up : {true, false}) {
            const bool open = up ? state < n - 1 : state > 0;
            setColour(cr, open ? kCaption : kButtonEdge);
            const double tip = up ? top + 3 : top + h - 3,
                         base = up ? top + mid - 2 : top + mid + 2;
            cairo_move_to(cr, arrowX - 4, base);
            cairo_line_to(cr, arrowX + 4, base);
            cairo_line_to(cr, arrowX, tip);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    }
}

// The bitmap of a button or switch: one picture of the control's size for each word, stacked.
bool drawControlBitmap(const std::string& folder, const Scale& scale, const layout::Control& c) {
    using layout::Kind;
    const ParameterInfo& p = kParameterTable[size_t(c.parameter)];
    const int w = int(c.place.right - c.place.left), h = int(c.place.bottom - c.place.top);
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = createAt(scale, w, p.wordCount() * h, surface);
    switch (c.kind) {
    case Kind::kOnOff:
    case Kind::kWordStep:
        drawButton(cr, c, p, w, h);
        break;
    case Kind::kWordRows:
        drawWordRows(cr, p, w, h);
        break;
    case Kind::kSpin:
        drawSpinBox(cr, p, w, h);
        break;
    case Kind::kFillSlider:
        break;
    }
    cairo_destroy(cr);
    const bool ok = save(surface, folder, c.bitmap, scale);
    cairo_surface_destroy(surface);
    return ok;
}

bool drawBackgroundBitmap(const std::string& folder, const Scale& scale) {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = createAt(scale, kWidth, kHeight, surface);
    drawBackground(cr);
    cairo_destroy(cr);
    const bool ok = save(surface, folder, layout::kBackgroundBitmap, scale);
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--captions") {
        // What each parameter's control is captioned, one "name: caption" line each.
        for (const layout::Control& c : layout::kControls)
            std::printf("%s: %s\n", kParameterTable[size_t(c.parameter)].name, slot(c).caption);
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: MakeBitmaps <output folder> <bitmap number>... | --captions\n");
        return 2;
    }
    std::set<long> drawn{layout::kBackgroundBitmap}, listed;
    for (const layout::Control& c : layout::kControls)
        if (!isSlider(c)) drawn.insert(c.bitmap);
    for (int i = 2; i < argc; ++i) {
        char* end = nullptr;
        const long number = std::strtol(argv[i], &end, 10);
        if (end == argv[i] || *end != 0) {
            std::fprintf(stderr, "MakeBitmaps: %s is no bitmap number\n", argv[i]);
            return 2;
        }
        listed.insert(number);
    }
    if (listed != drawn) {
        for (long number : drawn)
            if (!listed.count(number))
                std::fprintf(stderr,
                             "MakeBitmaps: the control table draws bitmap %ld, which the build "
                             "does not list\n",
                             number);
        for (long number : listed)
            if (!drawn.count(number))
                std::fprintf(stderr,
                             "MakeBitmaps: the build lists bitmap %ld, which the control table "
                             "does not draw\n",
                             number);
        return 2;
    }
    const std::string folder = argv[1];
    for (const Scale& scale : kScales) {
        if (!drawBackgroundBitmap(folder, scale)) return 1;
        for (const layout::Control& c : layout::kControls)
            if (!isSlider(c) && !drawControlBitmap(folder, scale, c)) return 1;
    }
    return 0;
}
