// Where the effect's level trigger held, computed from the input alone with the effect's own
// trigger rule and listening filter (effect/QuillfenTrigger.h). Used to draw and list where the
// trigger held.
#pragma once

#include "effect/QuillfenDsp.h"
#include "effect/QuillfenTempo.h"
#include "effect/QuillfenTrigger.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quillfen::cli {

// The normalised parameter values the trigger reads, and the rate the listening ones are read
// at; the listening ones default to the classic trigger.
struct TriggerSettings {
    float threshold;
    float holdLength; // "tresh.length"
    float direction;
    float detector = kParameterTable[kDetector].defaultValue;
    float attack = kParameterTable[kAttack].defaultValue;
    float release = kParameterTable[kRelease].defaultValue;
    float hysteresis = kParameterTable[kHysteresis].defaultValue;
    float timing = kParameterTable[kTiming].defaultValue;
    double rate = 44100.0;
    bool key = false; // listen "key": the level is the key input's, not the input's
    float listenFilter = kParameterTable[kListenFilter].defaultValue;
    float listenFreq = kParameterTable[kListenFreq].defaultValue;

    // The hold in samples (timing "seconds": of one second at the rate).
    int32_t holdSamples() const;
    bool up() const { return direction >= 0.5f; }
    Detector detectorKind() const;
    // The level an open trigger closes at (on the threshold's 0 … 1 scale): the threshold
    // moved back by the hysteresis, or the threshold itself without it.
    float closingLevel() const;
    // The effect's trigger rule and listening filter for these values, as the effect derives
    // them.
    TriggerRule rule() const;
    ListeningFilter listening() const;
};

// How the listening filter shapes what the trigger hears, for captions and reports:
// " high-passed at 2 kHz"; empty where the filter is off.
std::string listeningText(const TriggerSettings& settings);

// For each frame of the input from a freshly opened effect (hold count 0): whether the trigger
// holds there. For a mono input pass the same array as left and right.
std::vector<bool> triggerHolds(const float* left, const float* right, size_t frames,
                               const TriggerSettings& settings);

// A stretch of frames over which the trigger held: [start, end), end the first frame at which
// it no longer held (or the input's length).
struct TriggerSpan {
    uint64_t start;
    uint64_t end;
    uint64_t frames() const { return end - start; }
};

// What the level the trigger compared did over a stream (levels on the threshold's 0 … 1 scale:
// |x| in detector sample, else the detected level), to say why the trigger seldom held.
struct LevelSummary {
    float peak = 0.0f;
    float lowest = std::numeric_limits<float>::infinity(); // infinity before the first frame
    uint64_t runs = 0;      // stretches of consecutive qualifying frames
    int32_t longestRun = 0; // frames, the longest of them
};

// The trigger followed block by block over a stream of any length, from a freshly opened
// effect: the spans where it held, and for each frame of a block whether it held there.
class TriggerTracker {
public:
    explicit TriggerTracker(const TriggerSettings& settings);

    // The next frames of the input; holds (if not null) receives 1 where the trigger held,
    // levels (if not null) the level it compared, on the threshold's scale.
    void add(const float* left, const float* right, size_t frames, uint8_t* holds = nullptr,
             float* levels = nullptr);
    // Ends the stream: a span still open ends at the last frame.
    const std::vector<TriggerSpan>& finish();
    uint64_t framesSeen() const { return mPosition; }
    LevelSummary levels() const;

private:
    TriggerRule mRule;
    ListeningFilter mListening;
    ListeningState mListenState;
    int32_t mCount = 0;
    float mDetected = 0.0f;
    LevelSummary mLevels; // peak and lowest on the rule's scale (squared for RMS)
    uint64_t mPosition = 0;
    bool mOpen = false;
    uint64_t mOpenedAt = 0;
    std::vector<TriggerSpan> mSpans;
};

// What the spans add up to.
struct SpanSummary {
    size_t count = 0;
    uint64_t heldFrames = 0;
    uint64_t shortest = 0, longest = 0; // frames; 0 without spans
    size_t shortCount = 0;              // spans shorter than kShortSpanSeconds
    // Most spans are short: the trigger chatters rather than holds.
    bool chatters() const { return count > 0 && 2 * shortCount > count; }
};
constexpr double kShortSpanSeconds = 0.010;
// A trigger held for less than this share of a file's time held seldom.
constexpr double kSeldomShare = 0.01;
SpanSummary summarise(const std::vector<TriggerSpan>& spans, double sampleRate);

} // namespace quillfen::cli
