#include "cli/TriggerTrace.h"

#include <algorithm>

namespace quillfen::cli {

std::vector<bool> triggerHolds(const float* left, const float* right, size_t frames,
                               const TriggerSettings& settings) {
    TriggerTracker tracker(settings);
    std::vector<uint8_t> holds(frames);
    tracker.add(left, right, frames, holds.data());
    return std::vector<bool>(holds.begin(), holds.end());
}

TriggerRule TriggerSettings::rule() const {
    dsp::ParameterValues values;
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = kParameterTable[i].defaultValue;
    values[kThreshold] = threshold;
    values[kTreshLength] = holdLength;
    values[kDirection] = direction;
    values[kDetector] = detector;
    values[kAttack] = attack;
    values[kRelease] = release;
    values[kHysteresis] = hysteresis;
    values[kTiming] = timing;
    return dsp::blockValues(values, {rate, kDefaultTempo, lineLength(rate)}).rule;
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

TriggerTracker::TriggerTracker(const TriggerSettings& settings) : mRule(settings.rule()) {}

void TriggerTracker::add(const float* left, const float* right, size_t frames, uint8_t* holds,
                         float* levels) {
    for (size_t i = 0; i < frames; ++i) {
        float level;
        const bool held = mRule.step((left[i] + right[i]) * 0.5f, mDetected, mCount, level);
        if (holds) holds[i] = held;
        if (levels) levels[i] = mRule.levelOf(level);
        mLevels.peak = std::max(mLevels.peak, level);
        mLevels.lowest = std::min(mLevels.lowest, level);
        mLevels.runs += mCount == 1;
        mLevels.longestRun = std::max(mLevels.longestRun, mCount);
        if (held != mOpen) {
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
    if (mPosition > 0) l.lowest = mRule.levelOf(l.lowest);
    return l;
}

const std::vector<TriggerSpan>& TriggerTracker::finish() {
    if (mOpen) mSpans.push_back({mOpenedAt, mPosition});
    mOpen = false;
    return mSpans;
}

SpanSummary summarise(const std::vector<TriggerSpan>& spans, double sampleRate) {
    SpanSummary s;
    s.count = spans.size();
    const double shortFrames = kShortSpanSeconds * sampleRate;
    for (const TriggerSpan& span : spans) {
        const uint64_t n = span.frames();
        s.heldFrames += n;
        if (s.shortest == 0 || n < s.shortest) s.shortest = n; // a span has a frame at least
        s.longest = std::max(s.longest, n);
        s.shortCount += double(n) < shortFrames;
    }
    return s;
}

} // namespace quillfen::cli
