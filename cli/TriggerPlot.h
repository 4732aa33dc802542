// trigger.png: the input's level against the trigger threshold, the spans where the trigger
// held, and the output beneath, on one time axis.
#pragma once

#include "cli/TriggerTrace.h"

#include <string>
#include <vector>

namespace quillfen::cli {

struct TriggerPlot {
    const float* inputLeft;
    const float* inputRight; // the same as inputLeft for a mono input
    const float* outputLeft;
    const float* outputRight;
    size_t frames;
    double sampleRate;
    TriggerSettings trigger;
    const std::vector<bool>* holds; // one per frame, from triggerHolds
};

// Draws the plot and writes it as a PNG at path; false when it cannot be written.
bool drawTriggerPlot(const TriggerPlot& plot, const std::string& path);

} // namespace quillfen::cli
