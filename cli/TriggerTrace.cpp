/*
 * Follows the effect's level trigger over an input, using the input alone. The settings are turned
 * into the effect's trigger rule and listening filter by the effect's own parameter derivation. A
 * tracker then feeds each frame's mid signal, filtered where the filter is on, through that rule.
 * The tracker keeps the detector level, hold count and filter state from one add call to the next,
 * so blocks must come in stream order, and finish closes a span still open. The results are
 * per-frame holds, level statistics and held spans, and summarise reduces the spans for reports.
 */
#include "cli/TriggerTrace.h"
#include "effect/QuillfenUnits.h"

#include <algorithm>

namespace quillfen::cli {

std::vector<bool> triggerHolds(const float* left, const float* right, size_t frames,
                               const TriggerSettings& settings) {
    TriggerTracker tracker(settings);
    // vector<bool> has no data(), so holds are collected as bytes and converted afterwards.
    std::vector<uint8_t> holds(frames);
    tracker.add(left, right, frames, holds.data());
    return std::vector<bool>(holds.begin(), holds.end());
}

namespace {

dsp::BlockValues blockValuesOf(const TriggerSettings& t) {
    dsp::ParameterValues values;
    // Parameters the trigger does not read keep their table defaults, so blockValues gets a full,
    // valid set.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = kParameterTable[i].defaultValue;
    values[kThreshold] = t.threshold;
    values[kTreshLength] = t.holdLength;
    values[kDirection] = t.direction;
    values[kDetector] = t.detector;
    values[kAttack] = t.attack;
    values[kRelease] = t.release;
    values[kHysteresis] = t.hysteresis;
    values[kTiming] = t.timing;
    values[kListenFilter] = t.listenFilter;
    values[kListenFreq] = t.listenFreq;
    return dsp::blockValues(values, {t.rate, kDefaultTempo, lineLength(t.rate)});
}

} // namespace

// Each accessor derives the whole block values anew from the settings.
TriggerRule TriggerSettings::rule() const {
    return blockValuesOf(*this).rule;
}

ListeningFilter TriggerSettings::listening() const {
    return blockValuesOf(*this).listening;
}

int32_t TriggerSettings::holdSamples() const {
    return rule().holdLength;
}

Detector TriggerSettings::detectorKind() const {
    return rule().detector;
}

float TriggerSettings::closingLevel() const {
    return rule().closeThreshold;
}

TriggerTracker::TriggerTracker(const TriggerSettings& settings)
    : mRule(settings.rule()), mListening(settings.listening()) {}

void TriggerTracker::add(const float* left, const float* right, size_t frames, uint8_t* holds,
                         float* levels) {
    for (size_t i = 0; i < frames; ++i) {
        float level;
        // The mid of the two channels; passing one array as both gives (x + x) * 0.5 = x.
        float heard = (left[i] + right[i]) * 0.5f;
        if (mListening.active()) heard = mListening.step(heard, mListenState.z1, mListenState.z2);
        // mDetected and mCount are updated in place and carry over between frames and blocks;
        // level receives the value compared, on the rule's scale.
        const bool held = mRule.step(heard, mDetected, mCount, level);
        if (holds) holds[i] = held;
        if (levels) levels[i] = mRule.levelOf(level);
        mLevels.peak = std::max(mLevels.peak, level);
        mLevels.lowest = std::min(mLevels.lowest, level);
        // The hold count reaching 1 marks the first frame of a new run.
        mLevels.runs += mCount == 1;
        mLevels.longestRun = std::max(mLevels.longestRun, mCount);
        if (held != mOpen) {
            // Frames are numbered across blocks: after 512 frames, i = 10 gives frame 522, and
            // closing at 600 makes the span [522, 600), 78 frames.
            const uint64_t frame = mPosition + i;
            if (held)
                mOpenedAt = frame;
            else
                mSpans.push_back({mOpenedAt, frame});
            mOpen = held;
        }
    }
    mPosition += frames;
}

LevelSummary TriggerTracker::levels() const {
    LevelSummary l = mLevels;
    l.peak = mRule.levelOf(l.peak);
    // Before any frame, lowest stays infinity as the marker of no data.
    if (mPosition > 0) l.lowest = mRule.levelOf(l.lowest);
    return l;
}

const std::vector<TriggerSpan>& TriggerTracker::finish() {
    // A span still open ends at the input's length; a second call adds nothing because mOpen is
    // cleared.
    if (mOpen) mSpans.push_back({mOpenedAt, mPosition});
    mOpen = false;
    return mSpans;
}

std::string listeningText(const TriggerSettings& t) {
    static const char* const kPassed[] = {"", " high-passed", " low-passed", " band-passed"};
    const ListeningFilter filter = t.listening();
    if (!filter.active()) return {};
    return kPassed[size_t(filter.kind)] + std::string(" at ") +
           valueInUnits(kParameterTable[kListenFreq].name, t.listenFreq, t.rate);
}

SpanSummary summarise(const std::vector<TriggerSpan>& spans, double sampleRate) {
    SpanSummary s;
    s.count = spans.size();
    // At 44100 Hz this is 441 frames, so a 440-frame span counts as short and a 441-frame one does
    // not.
    const double shortFrames = kShortSpanSeconds * sampleRate;
    for (const TriggerSpan& span : spans) {
        const uint64_t n = span.frames();
        s.heldFrames += n;
        // Zero marks "none yet", which works because every span holds at least one frame.
        if (s.shortest == 0 || n < s.shortest) s.shortest = n; // a span has a frame at least
        s.longest = std::max(s.longest, n);
        s.shortCount += double(n) < shortFrames;
    }
    return s;
}

} // namespace quillfen::cli
