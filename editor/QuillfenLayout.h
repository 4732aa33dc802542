// The editor's panel: its size, its controls (one row per parameter: where the control sits,
// what kind it is, its bitmap and colours) and its meters, in the background's pixels. The
// editor builds its controls from this table and the bitmap tool draws the background's wells
// and captions and the controls' bitmaps from it, so the two cannot drift. A control's caption
// is its parameter's own (the parameter record's caption).
//
// Constants only; any thread.
#pragma once

#include "effect/QuillfenParameters.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace quillfen::layout {

// Left, top, right, bottom; right and bottom exclusive.
struct Place {
    long left, top, right, bottom;
};

// The panel above fills the first kClassicWidth × kPanelHeight pixels, whatever grows beside
// or below it, and keeps every pixel there; the listening section follows it, up to kWidth.
// Beneath both, the value strip, down to kHeight.
constexpr long kClassicWidth = 450, kPanelHeight = 220;
constexpr long kStripRows = 3, kStripColumns = 8;
constexpr long kCellWidth = 119, kCellHeight = 14;
constexpr long kStripLeft = 3, kStripTop = kPanelHeight + 2;
constexpr long kWidth = 960, kHeight = kStripTop + kStripRows * kCellHeight + 4;

// Bitmap resource numbers (bmp10001.png and so on); the controls' own are in their rows.
constexpr long kBackgroundBitmap = 10001;

// How a control shows its parameter and what a click does.
enum class Kind {
    kFillSlider, // a bar filled from the origin to the value; dragged or clicked
    kOnOff,      // a button of two words, a picture each stacked; a click takes the other
    kWordRows,   // every word listed, one a row; a click takes the word of its row
    kWordStep,   // the chosen word only, a picture each stacked; a click takes the next word
    kSpin,       // many words in order, the chosen one shown; clicks and drags step through
};

// What a button's pictures show beside their word: a filter response (falling for the first
// word, rising for the second), an arrow (down, then up) or a lamp (dark, then lit).
enum class Icon { kNone, kFilterSlope, kArrow, kLamp };

struct Rgb {
    unsigned char red, green, blue;
};

struct Control {
    QuillfenParameter parameter;
    Kind kind;
    // A button's or switch's bitmap is one picture of this size for each word, stacked.
    Place place;
    long bitmap = 0; // 0 for a slider
    Icon icon = Icon::kNone;
    float origin = 0.0f; // the value at which a slider's bar starts: 0 fills up from the bottom
    // A parameter that, while it chooses a note, sets the length this slider sets: its label
    // then says the length that sounds. kNumParams: none.
    QuillfenParameter lengthSetBy = kNumParams;
    Rgb fill{}; // a slider's bar
};

constexpr Rgb kFilterFill{255, 150, 255};
constexpr Rgb kDelayFill{145, 99, 5};
constexpr Rgb kListenFill{95, 168, 211}; // the level meter's blue

constexpr Control slider(QuillfenParameter p, Place place, Rgb fill, float origin = 0.0f) {
    return {
        .parameter = p, .kind = Kind::kFillSlider, .place = place, .origin = origin, .fill = fill};
}
// A button or switch: its pictures are its bitmap's.
constexpr Control button(QuillfenParameter p, Place place, Kind kind, long bitmap,
                         Icon icon = Icon::kNone) {
    return {.parameter = p, .kind = kind, .place = place, .bitmap = bitmap, .icon = icon};
}
// A slider whose length a note value can set instead.
constexpr Control lengthSetBy(Control c, QuillfenParameter note) {
    c.lengthSetBy = note;
    return c;
}

// In creation order, which is the drawing order; a click goes to the last added control under
// the point.
inline constexpr Control kControls[] = {
    // The panel's buttons, as large as one picture of their bitmaps.
    button(kFilterType, {89, 84, 129, 104}, Kind::kOnOff, 10002, Icon::kFilterSlope),
    button(kDirection, {303, 131, 325, 167}, Kind::kOnOff, 10003, Icon::kArrow),
    // Beside the panel: how the trigger listens (the detector's three words; the listen's two,
    // under the detector), and the echo's duck button, what lengths count in and the delay as a
    // note value at the tempo (one note shown, its caption level with the sliders').
    button(kDetector, {472, 81, 516, 126}, Kind::kWordRows, 10004),
    button(kTiming, {690, 124, 738, 154}, Kind::kWordRows, 10005),
    button(kDuck, {694, 84, 734, 104}, Kind::kWordStep, 10006, Icon::kLamp),
    button(kListen, {472, 166, 516, 196}, Kind::kWordRows, 10007),
    button(kSync, {690, 176, 738, 196}, Kind::kSpin, 10008),
    // What the trigger gates (the echo heard, or what enters the line), and the filter the
    // trigger hears through (its four words; its frequency beside them).
    button(kGate, {778, 81, 818, 111}, Kind::kWordRows, 10009),
    button(kListenFilter, {852, 81, 908, 141}, Kind::kWordRows, 10010),
    // The panel's sliders: level, filter, delay, trigger, mix.
    slider(kOutVol, {25, 81, 40, 197}, kFilterFill),
    slider(kFilterCutoff, {90, 148, 105, 196}, kFilterFill),
    slider(kFilterReso, {127, 148, 142, 196}, kFilterFill),
    lengthSetBy(slider(kDelayLen, {187, 81, 202, 197}, kDelayFill), kSync),
    slider(kDelayFb, {224, 81, 239, 197}, kDelayFill),
    slider(kThreshold, {285, 81, 300, 197}, kDelayFill),
    slider(kTreshLength, {326, 81, 341, 197}, kDelayFill),
    slider(kDelayPan, {379, 81, 394, 197}, kDelayFill, 0.5f), // grows up or down from the centre
    slider(kWet, {414, 81, 429, 197}, kDelayFill),
    // Beside the panel: the detector's times and hysteresis, the echo's fade.
    slider(kAttack, {530, 81, 545, 197}, kListenFill),
    slider(kRelease, {567, 81, 582, 197}, kListenFill),
    slider(kHysteresis, {604, 81, 619, 197}, kListenFill),
    slider(kFade, {661, 81, 676, 197}, kListenFill),
    slider(kListenFreq, {920, 81, 935, 197}, kListenFill),
};

// The trigger's meters, drawn by the editor itself: the input level left of the threshold
// slider, on the slider's scale, and the lamp above the direction button.
constexpr Place kLevelMeter{271, 81, 277, 197};
constexpr Place kTriggerLamp{307, 91, 321, 105};

// The value strip: a cell for each control, kStripRows to a column, in the order of the
// controls' places (left to right, top to bottom where two start at the same column), then
// one for the host's tempo. A cell is its caption, then its value.
constexpr long kCaptionWidth = 44;

constexpr Place cellAt(long cell) {
    const long left = kStripLeft + cell / kStripRows * kCellWidth,
               top = kStripTop + cell % kStripRows * kCellHeight;
    return {left, top, left + kCellWidth - 4, top + kCellHeight - 2};
}
constexpr long cellIndex(const Control& c) {
    long before = 0;
    for (const Control& d : kControls)
        before += d.place.left < c.place.left ||
                  (d.place.left == c.place.left && d.place.top < c.place.top);
    return before;
}
// The cell of a control's value, and where the value is written in it (after the caption).
constexpr Place valueCell(const Control& c) {
    return cellAt(cellIndex(c));
}
constexpr Place valuePlace(const Place& cell) {
    return {cell.left + kCaptionWidth, cell.top, cell.right, cell.bottom};
}
constexpr long kTempoCell = long(std::size(kControls));
constexpr Place kTempoPlace = valuePlace(cellAt(kTempoCell));

// The row of parameter p (there is one for each).
constexpr const Control& controlOf(QuillfenParameter p) {
    for (const Control& c : kControls)
        if (c.parameter == p) return c;
    return kControls[0]; // not reached: the check below finds a row for every parameter
}

namespace detail {

constexpr bool inside(const Place& p, long left, long right, long top = 0,
                      long bottom = kPanelHeight) {
    return left <= p.left && p.left < p.right && p.right <= right && top <= p.top &&
           p.top < p.bottom && p.bottom <= bottom;
}

constexpr bool overlap(const Place& a, const Place& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

constexpr bool oneRowEach() {
    for (int32_t p = 0; p < kNumParams; ++p) {
        int rows = 0;
        for (const Control& c : kControls)
            rows += c.parameter == p;
        if (rows != 1) return false;
    }
    return std::size(kControls) == std::size_t(kNumParams);
}

// The first eleven stay in the panel, the others beside it; no two controls share a pixel.
constexpr bool placesRight() {
    for (const Control& c : kControls) {
        const bool classic = c.parameter < kNumClassicParams;
        if (!inside(c.place, classic ? 0 : kClassicWidth, classic ? kClassicWidth : kWidth))
            return false;
        for (const Control& d : kControls)
            if (&c != &d && overlap(c.place, d.place)) return false;
    }
    return true;
}

// Every control and the tempo have a cell of their own in the strip.
constexpr bool cellsRight() {
    for (const Control& c : kControls)
        for (const Control& d : kControls)
            if (&c != &d && cellIndex(c) == cellIndex(d)) return false;
    return kTempoCell < kStripRows * kStripColumns &&
           inside(cellAt(kTempoCell), 0, kWidth, kStripTop, kHeight);
}

// Buttons and switches set words (an on/off button two) and have a bitmap of their own;
// sliders have none, and only a slider's length can be set by a note.
constexpr bool kindsRight() {
    for (const Control& c : kControls) {
        const ParameterInfo& info = kParameterTable[std::size_t(c.parameter)];
        if (c.kind == Kind::kFillSlider) {
            if (c.bitmap != 0 || c.icon != Icon::kNone) return false;
            continue;
        }
        if (!info.words() || (c.kind == Kind::kOnOff && info.wordCount() != 2) ||
            c.bitmap <= kBackgroundBitmap || c.lengthSetBy != kNumParams)
            return false;
        for (const Control& d : kControls)
            if (&c != &d && d.bitmap == c.bitmap) return false;
    }
    return true;
}

} // namespace detail

static_assert(detail::oneRowEach(), "every parameter needs exactly one control row");
static_assert(detail::placesRight(),
              "a control lies inside the background (the first eleven in the panel, the others "
              "beside it) and shares no pixel with another");
static_assert(detail::cellsRight(), "the value strip has a cell for each control and the tempo");
static_assert(detail::kindsRight(),
              "buttons and switches set words and have a bitmap of their own; sliders have none");

} // namespace quillfen::layout
