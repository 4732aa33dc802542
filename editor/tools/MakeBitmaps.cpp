// Draws the editor's bitmaps into a folder at build time:
//   bmp10001.png  the background, 762 × 220, with the captions of every control: the panel of
//                 the first eleven parameters in its left 450 pixels, the listening section
//                 beside it
//   bmp10002.png  the filter-type button, two 40 × 20 states stacked: "LP" above, "HP" below
//   bmp10003.png  the direction button, two 22 × 36 states stacked: "down" above, "up" below
//   bmp10004.png  the detector switch, three 44 × 45 states stacked, one per word chosen
//   bmp10005.png  the timing switch, two 48 × 30 states stacked, one per word chosen
//   bmp10006.png  the duck button, two 40 × 20 states stacked: "off" above, "on" below
//   bmp10007.png  the listen switch, two 44 × 30 states stacked, one per word chosen
//   bmp10008.png  the sync spin box, sixteen 48 × 20 states stacked, one per note value
// and each again for high-density screens, drawn (not enlarged) at 1.5 and 2 times the size:
// bmp10001@1.5x.png, bmp10001@2x.png and so on.
// The background also holds the wells of the trigger lamp and the level meter, which the
// editor draws over them. The control rectangles are the editor's own (QuillfenLayout.h); the
// background leaves them plain (each control paints its own rectangle) and frames them.
// Nothing of the listening section reaches into the panel's 450 pixels, so that the panel
// looks as it did before the section was added.
//
// Usage: MakeBitmaps <output folder>
#include "editor/QuillfenLayout.h"
#include "effect/QuillfenParameters.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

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

bool save(cairo_surface_t* surface, const std::string& folder, const char* base,
          const Scale& scale) {
    const std::string name = std::string(base) + scale.suffix + ".png";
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
    int parameter = -1; // the parameter the control sets, if any
};

constexpr Slot slot(const char* caption, const quillfen::layout::Place& p) {
    return {caption, double(p.left), double(p.top), double(p.right), double(p.bottom)};
}

// A parameter's control, captioned with the parameter's own caption.
constexpr Slot slot(QuillfenParameter parameter, const quillfen::layout::Place& p) {
    Slot s = slot(kParameterTable[size_t(parameter)].caption, p);
    s.parameter = parameter;
    return s;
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
};

const Slot kSliders[] = {
    slot(kOutVol, quillfen::layout::kOutVol),
    slot(kFilterCutoff, quillfen::layout::kFilterCutoff),
    slot(kFilterReso, quillfen::layout::kFilterReso),
    slot(kDelayLen, quillfen::layout::kDelayLen),
    slot(kDelayFb, quillfen::layout::kDelayFb),
    slot(kThreshold, quillfen::layout::kThreshold),
    slot(kTreshLength, quillfen::layout::kTreshLength),
    slot(kDelayPan, quillfen::layout::kDelayPan),
    slot(kWet, quillfen::layout::kWet),
    slot(kAttack, quillfen::layout::kAttack),
    slot(kRelease, quillfen::layout::kRelease),
    slot(kHysteresis, quillfen::layout::kHysteresis),
    slot(kFade, quillfen::layout::kFade),
};

// Buttons and word switches, captioned under their wells.
const Slot kButtons[] = {
    slot(kFilterType, quillfen::layout::kFilterTypeButton),
    slot(kDirection, quillfen::layout::kDirectionButton),
    slot(kDuck, quillfen::layout::kDuckButton),
    slot(kDetector, quillfen::layout::kDetectorSwitch),
    slot(kTiming, quillfen::layout::kTimingSwitch),
    slot(kListen, quillfen::layout::kListenSwitch),
    slot(kSync, quillfen::layout::kSyncSpin),
};

// The trigger's meters, which the editor draws itself: the input level left of the threshold
// slider (a well like the sliders'), and a round lamp above the direction button.
const Slot kLevelMeter = slot("", quillfen::layout::kLevelMeter);
const Slot kLamp = slot("held", quillfen::layout::kTriggerLamp);

constexpr int kWidth = int(quillfen::layout::kWidth), kHeight = int(quillfen::layout::kHeight);
constexpr double kClassicWidth = double(quillfen::layout::kClassicWidth);
constexpr double kSectionTop = 50, kSectionBottom = 216, kCaptionBaseline = 209;

void drawBackground(cairo_t* cr) {
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, kHeight);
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
    for (const Slot& s : kSliders) {
        well(s);
        setColour(cr, kCaption);
        centredText(cr, s.caption, (s.left + s.right) / 2, kCaptionBaseline, 9,
                    CAIRO_FONT_WEIGHT_NORMAL, kNarrow);
    }
    // Scale marks beside the tall sliders: full, half, empty.
    setColour(cr, kHeading);
    for (const Slot& s : kSliders) {
        if (s.bottom - s.top < 100) continue;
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
    for (const Slot& s : kButtons) {
        well(s);
        setColour(cr, kCaption);
        centredText(cr, s.caption, (s.left + s.right) / 2, s.bottom + 13, 9,
                    CAIRO_FONT_WEIGHT_NORMAL, kNarrow);
    }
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

bool drawFilterButton(const std::string& folder, const Scale& scale) {
    constexpr int w = 40, h = 20;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = createAt(scale, w, 2 * h, surface);
    const struct {
        const char* word;
        bool highPass;
    } states[] = {{"LP", false}, {"HP", true}};
    for (int i = 0; i < 2; ++i) {
        const double top = i * h;
        buttonFace(cr, top, w, h);
        setColour(cr, kAccent);
        filterCurve(cr, 5, top, states[i].highPass);
        setColour(cr, kCaption);
        centredText(cr, states[i].word, 28, top + 14, 10, CAIRO_FONT_WEIGHT_BOLD);
    }
    cairo_destroy(cr);
    const bool ok = save(surface, folder, "bmp10002", scale);
    cairo_surface_destroy(surface);
    return ok;
}

bool drawDirectionButton(const std::string& folder, const Scale& scale) {
    constexpr int w = 22, h = 36;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = createAt(scale, w, 2 * h, surface);
    const char* words[] = {"down", "up"};
    for (int i = 0; i < 2; ++i) {
        const double top = i * h;
        buttonFace(cr, top, w, h);
        // An arrow pointing the way the level has to cross the threshold.
        setColour(cr, kAccent);
        const double cx = w / 2.0;
        if (i == 0) {
            cairo_move_to(cr, cx - 5, top + 7);
            cairo_line_to(cr, cx + 5, top + 7);
            cairo_line_to(cr, cx, top + 15);
        } else {
            cairo_move_to(cr, cx - 5, top + 15);
            cairo_line_to(cr, cx + 5, top + 15);
            cairo_line_to(cr, cx, top + 7);
        }
        cairo_close_path(cr);
        cairo_fill(cr);
        setColour(cr, kCaption);
        centredText(cr, words[i], cx, top + 28, 8, CAIRO_FONT_WEIGHT_NORMAL, kNarrow);
    }
    cairo_destroy(cr);
    const bool ok = save(surface, folder, "bmp10003", scale);
    cairo_surface_destroy(surface);
    return ok;
}

// A word switch: one state per word, stacked, each the state in which that word is chosen.
// Every state shows all the words, one a row, the chosen one lit; the editor takes a click on
// a row for its word.
bool drawWordSwitch(const std::string& folder, const Scale& scale, const char* base,
                    QuillfenParameter parameter, const quillfen::layout::Place& place) {
    const ParameterInfo& p = kParameterTable[size_t(parameter)];
    const int n = p.wordCount();
    const int w = int(place.right - place.left), h = int(place.bottom - place.top);
    const double row = double(h) / n;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = createAt(scale, w, n * h, surface);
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
    cairo_destroy(cr);
    const bool ok = save(surface, folder, base, scale);
    cairo_surface_destroy(surface);
    return ok;
}

// The duck button: a lamp, dark or lit, and the parameter's word for the state.
bool drawDuckButton(const std::string& folder, const Scale& scale) {
    const ParameterInfo& p = kParameterTable[size_t(kDuck)];
    constexpr int w = 40, h = 20;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = createAt(scale, w, 2 * h, surface);
    for (int i = 0; i < 2; ++i) {
        const double top = i * h;
        buttonFace(cr, top, w, h);
        cairo_arc(cr, 10, top + 10, 4, 0, 2 * 3.14159265);
        setColour(cr, i == 0 ? kWell : kAccent);
        cairo_fill_preserve(cr);
        setColour(cr, kButtonEdge);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        setColour(cr, kCaption);
        centredText(cr, p.word(i), 27, top + 14, 10, CAIRO_FONT_WEIGHT_BOLD);
    }
    cairo_destroy(cr);
    const bool ok = save(surface, folder, "bmp10006", scale);
    cairo_surface_destroy(surface);
    return ok;
}

// The sync spin box: the chosen note value (off in the caption colour, a note in the accent)
// and, at the right, the arrows up (the next word) and down (the previous), dimmed at the
// first and the last word.
bool drawSpinBox(const std::string& folder, const Scale& scale, const char* base,
                 QuillfenParameter parameter, const quillfen::layout::Place& place) {
    const ParameterInfo& p = kParameterTable[size_t(parameter)];
    const int n = p.wordCount();
    const int w = int(place.right - place.left), h = int(place.bottom - place.top);
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = createAt(scale, w, n * h, surface);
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
    cairo_destroy(cr);
    const bool ok = save(surface, folder, base, scale);
    cairo_surface_destroy(surface);
    return ok;
}

bool drawBackgroundBitmap(const std::string& folder, const Scale& scale) {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = createAt(scale, kWidth, kHeight, surface);
    drawBackground(cr);
    cairo_destroy(cr);
    const bool ok = save(surface, folder, "bmp10001", scale);
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--captions") {
        // What each parameter's control is captioned, one "name: caption" line each.
        const auto list = [](const auto& slots) {
            for (const Slot& s : slots)
                std::printf("%s: %s\n", kParameterTable[size_t(s.parameter)].name, s.caption);
        };
        list(kSliders);
        list(kButtons);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeBitmaps <output folder> | --captions\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (const Scale& scale : kScales)
        if (!drawBackgroundBitmap(folder, scale) || !drawFilterButton(folder, scale) ||
            !drawDirectionButton(folder, scale) ||
            !drawWordSwitch(folder, scale, "bmp10004", kDetector,
                            quillfen::layout::kDetectorSwitch) ||
            !drawWordSwitch(folder, scale, "bmp10005", kTiming, quillfen::layout::kTimingSwitch) ||
            !drawDuckButton(folder, scale) ||
            !drawWordSwitch(folder, scale, "bmp10007", kListen, quillfen::layout::kListenSwitch) ||
            !drawSpinBox(folder, scale, "bmp10008", kSync, quillfen::layout::kSyncSpin))
            return 1;
    return 0;
}
