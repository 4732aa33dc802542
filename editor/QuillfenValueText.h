// What the editor shows as a parameter's value while the user touches its control: the value
// in the units a user reads, short enough for a label beside a control ("250.0 ms",
// "−12.0 dBFS", "HP"), by the unit the parameter record gives it. Lengths are read at
// 44100 Hz, where 1.0 is 1000 ms.
//
// Pure, any thread.
#pragma once

#include "effect/QuillfenTempo.h"

#include <cstdint>
#include <string>

namespace quillfen::editor {

// The text (UTF-8) for parameter index at value (0 … 1); empty for an index that is none.
std::string valueText(int32_t index, float value);

// The delay length that sounds while sync (its value, 0 … 1) chooses a note: the note at the
// host's tempo (BPM) and its length, read at 44100 Hz ("1/8d at 100 BPM = 450.0 ms"), with
// the note it is halved to where it is longer than the delay line. Without a host tempo (0)
// the effect's default, said so ("1/8d at 120 BPM (no host tempo) = 375.0 ms"). Empty while
// sync is off.
std::string syncedLengthText(float sync, double tempo = 0.0);
// The length alone ("375.0 ms"); empty while sync is off.
std::string syncedLengthValue(float sync, double tempo = 0.0);
// The host's tempo ("100 BPM", "97.5 BPM"), or "none" (0).
std::string tempoText(double tempo);

} // namespace quillfen::editor
