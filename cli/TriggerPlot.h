// trigger.png: the level the trigger compares against its threshold (and, with hysteresis, the
// level it closes at), the spans where the trigger held, and the output beneath, on one time
// axis. In detector sample the level is |x| on a linear 0 … 1 axis; in peak and rms it is the
// detected level on a dBFS axis.
//
// The picture is drawn from columns of a pixel each (the highest level, whether the trigger
// held, the output's range), gathered block by block, so that a file of any length is drawn in
// one pass over it with memory for the columns only.
#pragma once

#include "cli/TriggerTrace.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quillfen::cli {

class TriggerPlotColumns {
public:
    // The width of the plotted area in pixels.
    static constexpr int kColumns = 1110;

    // Columns for an input of frames frames (every column covers frames / kColumns of them).
    explicit TriggerPlotColumns(uint64_t frames);
    // The next n frames: the level the trigger compared (TriggerTracker's levels), the output
    // channels (the same array twice for one channel), and 1 where the trigger held.
    void add(const float* levels, const float* outputLeft, const float* outputRight,
             const uint8_t* holds, size_t n);

    uint64_t frames() const { return mFrames; }

    struct Column {
        float peak = 0.0f; // the highest level compared
        uint64_t held = 0; // frames at which the trigger held
        bool heldFirst = false;
        std::array<float, 2> low{}, high{}; // output range per channel, 0 included
    };
    const std::vector<Column>& columns() const { return mColumns; }
    // The first frame of each column, and frames() at the end.
    const std::vector<uint64_t>& starts() const { return mStarts; }

private:
    uint64_t mFrames;
    std::vector<uint64_t> mStarts;
    std::vector<Column> mColumns;
    uint64_t mPosition = 0;
    size_t mColumn = 0;
};

// Draws the plot under title and writes it as a PNG at path; false when it cannot be written
// (or the drawing module cannot be loaded: the reason is on stderr).
bool drawTriggerPlot(const TriggerPlotColumns& columns, double sampleRate,
                     const TriggerSettings& trigger, const std::string& title,
                     const std::string& path);

// The picture as the drawing module's painter takes it (host/Drawing.h): the columns and
// everything worked out from the settings.
struct TriggerPlotPicture {
    struct Axis {
        bool decibels; // dBFS from floor up to 0; else linear from 0 to 1
        double floor;
    };
    const TriggerPlotColumns* columns;
    double seconds; // the input's length
    Axis axis;
    float threshold, closingLevel; // the same without hysteresis
    std::string title, caption;
    std::string path;
};
using PaintTriggerPlot = bool (*)(const TriggerPlotPicture&);
inline constexpr const char* kPaintTriggerPlot = "QuillfenPaintTriggerPlot";

// The whole of a short input and its output in memory, as the demo has them.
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
bool drawTriggerPlot(const TriggerPlot& plot, const std::string& path);

} // namespace quillfen::cli
