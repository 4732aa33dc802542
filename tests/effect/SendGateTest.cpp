// The send gate and the listening filter on deterministic material: a click train where one
// click in four is thrown into the delay, and a drum loop with bass where a high-passed
// trigger hears the snare alone.
#include "QuillfenProbe.h"
#include "platform/audiounit/AudioToolbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

// Named, as the test files of a folder are compiled together.
namespace sendgate {
namespace {

using Signal = std::vector<float>;

// Runs left (right silent) through fx in blocks of 64 frames, with denormals flushed as a
// host's render call does; returns the right output. With delay-pan 0 and a silent right input
// that is the echo alone, times wet.
Signal echoOf(Quillfen& fx, const Signal& left) {
    ScopedDenormalFlush flush;
    Signal inRight(left.size(), 0.0f), outLeft(left.size()), outRight(left.size());
    for (size_t at = 0; at < left.size(); at += 64) {
        const SInt32 n = SInt32(std::min<size_t>(64, left.size() - at));
        float* in[2] = {const_cast<float*>(left.data()) + at, inRight.data() + at};
        float* out[2] = {outLeft.data() + at, outRight.data() + at};
        fx.processReplacing(in, out, n);
    }
    return outRight;
}

// The click train: a 2 ms pulse every 250 ms, sixteen of them; every fourth (from the first)
// at 0.9 on the left, which the trigger hears as 0.45, the others at 0.3 (heard as 0.15).
struct ClickTrain {
    Signal left;
    std::vector<size_t> loud, quiet; // where each click starts
};

ClickTrain clickTrain(double rate, bool withQuiet) {
    ClickTrain t;
    const size_t spacing = size_t(0.25 * rate), width = size_t(0.002 * rate);
    t.left.assign(16 * spacing + size_t(2.0 * rate), 0.0f);
    for (size_t c = 0; c < 16; ++c) {
        const bool loud = c % 4 == 0;
        (loud ? t.loud : t.quiet).push_back(c * spacing);
        if (!loud && !withQuiet) continue;
        for (size_t i = 0; i < width; ++i)
            t.left[c * spacing + i] = loud ? 0.9f : 0.3f;
    }
    return t;
}

// An effect with a 300 ms delay (timing seconds) and feedback 0.5, the echo panned right at wet
// 1 with the filter open, the trigger up at 0.3 with a one-sample hold: it holds over the loud
// clicks only.
void throwSettings(Quillfen& fx, double rate, const char* gate) {
    fx.setSampleRate(float(rate));
    fx.setParameter(kTiming, wordValue(kTiming, "seconds"));
    fx.setParameter(kDelayLen, 0.3f);
    fx.setParameter(kDelayFb, 0.5f);
    fx.setParameter(kWet, 1.0f);
    fx.setParameter(kDelayPan, 0.0f);
    fx.setParameter(kDirection, 1.0f);
    fx.setParameter(kThreshold, 0.3f);
    fx.setParameter(kTreshLength, 1.0f / float(rate));
    fx.setParameter(kGate, wordValue(kGate, gate));
}

float peakIn(const Signal& s, size_t from, size_t length) {
    float peak = 0.0f;
    for (size_t i = from; i < std::min(s.size(), from + length); ++i)
        peak = std::max(peak, std::fabs(s[i]));
    return peak;
}

TEST(SendGate, ThrowsTheTriggeringClickWhoseRepeatsRingOutAndNothingElse) {
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        const ClickTrain train = clickTrain(rate, true);
        const size_t delay = size_t(std::lround(0.3 * rate)), window = size_t(0.004 * rate);
        QuillfenProbe send, echo;
        throwSettings(send, rate, "send");
        throwSettings(echo, rate, "echo");
        const Signal thrown = echoOf(send, train.left);
        const Signal gated = echoOf(echo, train.left);

        // After each loud click the full train: the first repeat at the click's level (0.45,
        // heard through the nearly open filter), each later one at half the one before.
        for (size_t click : train.loud) {
            SCOPED_TRACE(click);
            float before = peakIn(thrown, click + delay, window);
            EXPECT_GT(before, 0.43f);
            EXPECT_LT(before, 0.46f);
            for (size_t k = 2; k <= 6; ++k) {
                const float repeat = peakIn(thrown, click + k * delay, window);
                EXPECT_NEAR(repeat / before, 0.5f, 1e-4f) << "repeat " << k;
                before = repeat;
            }
            // The echo gate, open for the click alone, lets none of this through.
            EXPECT_LT(peakIn(gated, click + delay, window), 0.01f);
        }
        // Nothing after the quiet clicks: the echo is that of the loud clicks alone. (A closed
        // send's gain comes to rest at the least normal float, as the wet gain does, not at 0:
        // what it lets in lies 600 dB down.)
        QuillfenProbe alone;
        throwSettings(alone, rate, "send");
        const Signal loudOnly = echoOf(alone, clickTrain(rate, false).left);
        ASSERT_EQ(thrown.size(), loudOnly.size());
        for (size_t i = 0; i < thrown.size(); ++i)
            ASSERT_NEAR(thrown[i], loudOnly[i], 1e-30f) << "frame " << i;
    }
}

TEST(SendGate, TheTailRingsOutTheLineAfterTheTriggerCloses) {
    // With the echo gated, silence closes the trigger (direction up) and the echo fades in a
    // few samples; thrown into the line, the repeats ring on for as long as the line decays:
    // 0.5 a repeat takes ten repeats of 300 ms to fall by 60 dB.
    QuillfenProbe send, echo;
    throwSettings(send, 44100, "send");
    throwSettings(echo, 44100, "echo");
    const SInt32 delay = 13230;
    EXPECT_LT(echo.getGetTailSize(), delay);
    EXPECT_GE(send.getGetTailSize(), 9 * delay);
}

// Two bars at 120 BPM of a drum loop with bass, deterministic: a kick (a 55 Hz thump falling
// from 0.9) on beats 1 and 3, a snare (noise at 0.5 with a 190 Hz body) on 2 and 4, closed hats
// (noise at 0.12, 20 ms) on every eighth, and a bass line (0.1, 82 to 110 Hz) throughout.
struct DrumLoop {
    Signal mono;
    std::vector<size_t> kicks, snares;
};

DrumLoop drumLoop(double rate) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const size_t beat = size_t(0.5 * rate);
    DrumLoop d;
    d.mono.assign(8 * beat + size_t(0.5 * rate), 0.0f);
    const auto add = [&](size_t at, double seconds, auto sample) {
        for (size_t i = 0; i < size_t(seconds * rate) && at + i < d.mono.size(); ++i)
            d.mono[at + i] += sample(double(i) / rate);
    };
    for (size_t b = 0; b < 8; ++b) {
        const size_t at = b * beat;
        if (b % 2 == 0) {
            d.kicks.push_back(at);
            add(at, 0.3, [](double t) {
                return float(0.9 * std::exp(-t / 0.08) * std::sin(2 * M_PI * 55 * t));
            });
        } else {
            d.snares.push_back(at);
            add(at, 0.25, [&](double t) {
                return float(std::exp(-t / 0.06) *
                             (0.5 * noise(rng) + 0.3 * std::sin(2 * M_PI * 190 * t)));
            });
        }
        for (size_t half : {size_t(0), beat / 2})
            add(at + half, 0.02,
                [&](double t) { return float(0.12 * std::exp(-t / 0.008) * noise(rng)); });
    }
    for (size_t i = 0; i < d.mono.size(); ++i) {
        const double t = double(i) / rate;
        const double hz = (i / beat) % 4 < 2 ? 82.4 : 110.0;
        d.mono[i] += float(0.1 * std::sin(2 * M_PI * hz * t));
    }
    return d;
}

// The frames at which the trigger opened, from its activity after each 16-frame block.
std::vector<size_t> openings(Quillfen& fx, const Signal& mono) {
    std::vector<size_t> opened;
    Signal outL(16), outR(16);
    bool open = false;
    for (size_t at = 0; at < mono.size(); at += 16) {
        const SInt32 n = SInt32(std::min<size_t>(16, mono.size() - at));
        float* in[2] = {const_cast<float*>(mono.data()) + at, const_cast<float*>(mono.data()) + at};
        float* out[2] = {outL.data(), outR.data()};
        fx.processReplacing(in, out, n);
        const bool now = fx.triggerActivity().holdsAtEnd;
        if (now && !open) opened.push_back(at);
        open = now;
    }
    return opened;
}

// Whether an opening lies within 15 ms after one of the onsets.
bool openedAtEach(const std::vector<size_t>& opened, const std::vector<size_t>& onsets,
                  double rate) {
    for (size_t onset : onsets)
        if (std::none_of(opened.begin(), opened.end(),
                         [&](size_t o) { return o >= onset && double(o - onset) < 0.015 * rate; }))
            return false;
    return true;
}

TEST(ListeningFilter, HighPassedTheTriggerHearsTheSnaresAndNotTheKicks) {
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        const DrumLoop loop = drumLoop(rate);
        const auto trigger = [&](const char* filter) {
            QuillfenProbe fx;
            fx.setSampleRate(float(rate));
            fx.setParameter(kDirection, 1.0f);
            fx.setParameter(kDetector, wordValue(kDetector, "peak"));
            fx.setParameter(kAttack, unitValue(kAttack, 0.1));
            fx.setParameter(kRelease, unitValue(kRelease, 30.0));
            fx.setParameter(kHysteresis, unitValue(kHysteresis, 6.0));
            fx.setParameter(kThreshold, 0.25f);
            fx.setParameter(kTreshLength, 0.0005f);
            fx.setParameter(kListenFilter, wordValue(kListenFilter, filter));
            fx.setParameter(kListenFreq, unitValue(kListenFreq, 2000.0));
            return openings(fx, loop.mono);
        };
        const std::vector<size_t> filtered = trigger("high-pass");
        EXPECT_EQ(filtered.size(), loop.snares.size());
        EXPECT_TRUE(openedAtEach(filtered, loop.snares, rate));
        const std::vector<size_t> whole = trigger("off");
        EXPECT_TRUE(openedAtEach(whole, loop.kicks, rate));
        EXPECT_GT(whole.size(), loop.snares.size());
    }
}

TEST(ListeningFilter, NeverTouchesTheSound) {
    // With the trigger held throughout (down at full scale, no hold), what it hears changes
    // nothing, so every output sample is the same with any filter as with none.
    const DrumLoop loop = drumLoop(44100);
    Signal reference;
    for (const char* filter : {"off", "high-pass", "low-pass", "band-pass"}) {
        SCOPED_TRACE(filter);
        QuillfenProbe fx;
        fx.setParameter(kTreshLength, 0.0f);
        fx.setParameter(kDetector, wordValue(kDetector, "rms"));
        fx.setParameter(kListenFilter, wordValue(kListenFilter, filter));
        const Signal out = fx.run(loop.mono, loop.mono).first;
        if (reference.empty())
            reference = out;
        else
            ASSERT_EQ(out, reference);
    }
}

} // namespace
} // namespace sendgate
