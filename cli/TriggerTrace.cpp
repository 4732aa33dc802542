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

int32_t TriggerSettings::holdSamples() const {
    return kParameterTable[kTiming].wordIndex(timing) == 1
               ? lengthInSamples(holdLength, float(rate))
               : lengthInSamples(holdLength);
}

dsp::ListenRule TriggerSettings::rule() const {
    const TriggerRule classic{threshold, holdSamples(), direction >= 0.5f};
    const auto unit = [](QuillfenParameter p, float value) {
        return unitOf(kParameterTable[size_t(p)], value);
    };
    dsp::ListenValues l;
    l.detector = dsp::Detector(kParameterTable[kDetector].wordIndex(detector));
    l.attack = dsp::followerStep(unit(kAttack, attack), rate);
    l.release = dsp::followerStep(unit(kRelease, release), rate);
    const float gain = dsp::decibelGain(unit(kHysteresis, hysteresis));
    l.hysteresis = gain > 1.0f;
    l.closeThreshold = dsp::closingLevel(threshold, classic.up, gain);
    return dsp::ListenRule(l, classic);
}

TriggerTracker::TriggerTracker(const TriggerSettings& settings) : mRule(settings.rule()) {}

void TriggerTracker::add(const float* left, const float* right, size_t frames, uint8_t* holds) {
    for (size_t i = 0; i < frames; ++i) {
        float level;
        const bool held = mRule.step((left[i] + right[i]) * 0.5f, mDetected, mCount, level);
        if (holds) holds[i] = held;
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
