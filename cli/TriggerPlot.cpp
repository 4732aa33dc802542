/*
 * Reduces a trigger run to one summary column per plotted pixel, then hands those columns to a
 * painter loaded from the drawing module, together with an axis and a caption worked out from the
 * settings. TriggerPlotColumns is sized for a known frame count and fed consecutive blocks through
 * add, which keeps a running frame position and current column, so blocks must come in order.
 * drawTriggerPlot picks the axis, builds the caption and calls the painter. The in-memory overload
 * recomputes the levels with a fresh TriggerTracker and feeds everything as one block.
 */
#include "cli/TriggerPlot.h"

#include "effect/QuillfenUnits.h"
#include "host/Drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillfen::cli {

// Column c starts at floor(c * frames / kColumns), so starts[kColumns] is frames; with 555 frames
// columns 0 and 1 both start at 0, leaving column 0 empty.
TriggerPlotColumns::TriggerPlotColumns(uint64_t frames)
    : mFrames(frames), mStarts(kColumns + 1), mColumns(kColumns) {
    for (int c = 0; c <= kColumns; ++c)
        mStarts[size_t(c)] = uint64_t(double(c) * double(frames) / kColumns);
}

void TriggerPlotColumns::add(const float* levels, const float* outputLeft, const float* outputRight,
                             const uint8_t* holds, size_t n) {
    const float* outputs[2] = {outputLeft, outputRight};
    for (size_t i = 0; i < n; ++i) {
        const uint64_t frame = mPosition + i;
        // Steps past every column whose end the frame has reached, empty ones included; frames at
        // or past frames() run the index off the end and are dropped.
        while (mColumn < mColumns.size() && frame >= mStarts[mColumn + 1])
            ++mColumn;
        if (mColumn == mColumns.size()) break;
        Column& column = mColumns[mColumn];
        column.peak = std::max(column.peak, levels[i]);
        column.held += holds[i] != 0;
        // Only a column's first frame sets heldFirst; the painter uses it to shade the empty
        // columns before it.
        if (frame == mStarts[mColumn]) column.heldFirst = holds[i] != 0;
        for (size_t c = 0; c < 2; ++c) {
            // low and high start at 0, so each channel's range always includes 0.
            column.low[c] = std::min(column.low[c], outputs[c][i]);
            column.high[c] = std::max(column.high[c], outputs[c][i]);
        }
    }
    // Advances by n even when trailing frames were dropped.
    mPosition += n;
}

namespace {

// The dBFS axis reaches -60 dB, or further (in 10 dB steps, at most to -120) so that the
// threshold and closing lines stay 6 dB clear of its floor.
double levelAxisFloor(const TriggerSettings& trigger) {
    // Example: a threshold of 0.001 (-60 dB) moves the floor once, to -70; a closing level of 0
    // counts as -1e9 dB and drives the floor to -120.
    double floor = -60.0;
    const float lowest = std::min(trigger.threshold, trigger.closingLevel());
    const double lowestDb = lowest > 0.0f ? 20.0 * std::log10(double(lowest)) : -1e9;
    while (floor > -120.0 && lowestDb < floor + 6.0)
        floor -= 10.0;
    return floor;
}

} // namespace

bool drawTriggerPlot(const TriggerPlotColumns& p, double sampleRate, const TriggerSettings& trigger,
                     const std::string& title, const std::string& path) {
    std::string error;
    // When the painter cannot be had, error carries the reason printed below.
    const auto paint = host::drawingEntry<PaintTriggerPlot>(kPaintTriggerPlot, error);
    if (!paint) {
        std::fprintf(stderr, "quillfen: %s\n", error.c_str());
        return false;
    }
    // Only the single-sample detector gets the linear axis; the floor is used only with decibels.
    const TriggerPlotPicture::Axis axis{trigger.detectorKind() != dsp::Detector::kSample,
                                        levelAxisFloor(trigger)};
    const bool hysteresis = trigger.closingLevel() != trigger.threshold;
    const auto inUnits = [&](const char* name, float value) {
        return valueInUnits(name, value, sampleRate);
    };
    const std::string hold = std::to_string(trigger.holdSamples()) + " samples";
    const std::string direction = trigger.up() ? "up" : "down";
    std::string caption;
    if (axis.decibels) {
        caption = std::string(trigger.detectorKind() == dsp::Detector::kRms ? "RMS" : "peak") +
                  (trigger.key ? " level of the key's (L+R)/2" : " level of (L+R)/2") +
                  listeningText(trigger) + " in dBFS (attack " + inUnits("attack", trigger.attack) +
                  ", release " + inUnits("release", trigger.release) + "), threshold " +
                  inUnits("threshold", trigger.threshold);
    } else {
        // On the linear axis the threshold is a bare number to two places.
        char threshold[32];
        std::snprintf(threshold, sizeof threshold, "%.2f", double(trigger.threshold));
        const std::string listening = listeningText(trigger);
        caption = std::string(trigger.key ? "key level |(L+R)/2|" : "input level |(L+R)/2|") +
                  (listening.empty() ? "" : "," + listening) + ", threshold " + threshold;
    }
    if (hysteresis) {
        char closing[32];
        std::snprintf(closing, sizeof closing, "%.2f", double(trigger.closingLevel()));
        caption += ", closes at " +
                   (axis.decibels ? inUnits("threshold", trigger.closingLevel()) : closing);
    }
    caption += " (direction " + direction + ", hold " + hold + ")";
    return paint({&p, double(p.frames()) / sampleRate, axis, trigger.threshold,
                  trigger.closingLevel(), title, caption, path});
}

bool drawTriggerPlot(const TriggerPlot& p, const std::string& path) {
    TriggerPlotColumns columns(p.frames);
    // vector<bool> offers no contiguous bytes, so the holds are copied into one byte per frame.
    std::vector<uint8_t> holds(p.frames);
    for (size_t i = 0; i < p.frames; ++i)
        holds[i] = (*p.holds)[i];
    std::vector<float> levels(p.frames);
    // A tracker built from the same settings recomputes the compared level for every input frame.
    TriggerTracker(p.trigger).add(p.inputLeft, p.inputRight, p.frames, nullptr, levels.data());
    columns.add(levels.data(), p.outputLeft, p.outputRight, holds.data(), p.frames);
    return drawTriggerPlot(columns, p.sampleRate, p.trigger,
                           "Quillfen: the trigger on the input, and the output", path);
}

} // namespace quillfen::cli
