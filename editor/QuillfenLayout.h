// Where the editor's controls sit, in the background's pixels: left, top, right, bottom, right
// and bottom exclusive. The editor places its controls by this table and the bitmap tool draws
// the background's wells and captions around the same rectangles, so the two cannot drift.
#pragma once

namespace quillfen::layout {

struct Place {
    long left, top, right, bottom;
};

// Sliders.
constexpr Place kOutVol{25, 81, 40, 197};
constexpr Place kFilterCutoff{90, 148, 105, 196};
constexpr Place kFilterReso{127, 148, 142, 196};
constexpr Place kDelayLen{187, 81, 202, 197};
constexpr Place kDelayFb{224, 81, 239, 197};
constexpr Place kThreshold{285, 81, 300, 197};
constexpr Place kTreshLength{326, 81, 341, 197};
constexpr Place kDelayPan{379, 81, 394, 197};
constexpr Place kWet{414, 81, 429, 197};

// Buttons: as large as one state of their bitmaps (40 × 20 and 22 × 36).
constexpr Place kFilterTypeButton{89, 84, 129, 104};
constexpr Place kDirectionButton{303, 131, 325, 167};

// The trigger's meters, drawn by the editor itself: the input level left of the threshold
// slider, on the slider's scale, and the lamp above the direction button.
constexpr Place kLevelMeter{271, 81, 277, 197};
constexpr Place kTriggerLamp{307, 91, 321, 105};

// The panel above fills the first kClassicWidth pixels, whatever grows beside it, and keeps
// every pixel there; the listening section follows it, up to kWidth.
constexpr long kClassicWidth = 450;
constexpr long kWidth = 762, kHeight = 220;

// How the trigger listens: the detector's words stacked (15 pixels a word) and its sliders.
constexpr Place kDetectorSwitch{472, 81, 516, 126};
// What the trigger listens to: the input or the key (two words stacked), under the detector.
constexpr Place kListenSwitch{472, 166, 516, 196};
constexpr Place kAttack{530, 81, 545, 197};
constexpr Place kRelease{567, 81, 582, 197};
constexpr Place kHysteresis{604, 81, 619, 197};
// The echo's fade and the duck button (40 × 20, as the filter type's), what lengths count in
// (the timing's two words stacked), and the delay as a note value at the tempo (a spin box
// showing one note, its caption level with the sliders').
constexpr Place kFade{661, 81, 676, 197};
constexpr Place kDuckButton{694, 84, 734, 104};
constexpr Place kTimingSwitch{690, 124, 738, 154};
constexpr Place kSyncSpin{690, 176, 738, 196};

} // namespace quillfen::layout
