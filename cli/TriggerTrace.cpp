#include "cli/TriggerTrace.h"

#include <algorithm>

namespace quillfen::cli {

std::vector<bool> triggerHolds(const float* left, const float* right, size_t frames,
                               const TriggerSettings& settings) {
    const auto rule =
        TriggerRule::fromValues(settings.threshold, settings.holdLength, settings.direction);
    std::vector<bool> holds(frames);
    int32_t count = 0;
    for (size_t i = 0; i < frames; ++i) {
        count = rule.step(count, (left[i] + right[i]) * 0.5f);
        holds[i] = rule.holds(count);
    }
    return holds;
}

TriggerTracker::TriggerTracker(const TriggerSettings& settings)
    : mRule(TriggerRule::fromValues(settings.threshold, settings.holdLength, settings.direction)) {}

void TriggerTracker::add(const float* left, const float* right, size_t frames, uint8_t* holds) {
    for (size_t i = 0; i < frames; ++i) {
        mCount = mRule.step(mCount, (left[i] + right[i]) * 0.5f);
        const bool held = mRule.holds(mCount);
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
        s.shortest = s.count && (s.shortest == 0 || n < s.shortest) ? n : s.shortest;
        s.longest = std::max(s.longest, n);
        s.shortCount += double(n) < shortFrames;
    }
    return s;
}

} // namespace quillfen::cli
