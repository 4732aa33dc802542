// The trigger that follows loudness (detector, attack, release, hysteresis), lengths in
// seconds, fades and the dry without ducking, on deterministic material at the rates a user
// runs.
#include "QuillfenProbe.h"
#include "support/Echo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using Signal = std::vector<float>;

// Runs the signal (both channels alike) in blocks of 64 frames and counts the closed-to-open
// changes of the trigger at the blocks' ends; returns the left output.
Signal runCountingOpenings(Quillfen& fx, const Signal& in, int& openings) {
    Signal left(in.size()), right(in.size());
    openings = 0;
    bool open = false;
    for (size_t at = 0; at < in.size(); at += 64) {
        const SInt32 n = SInt32(std::min<size_t>(64, in.size() - at));
        float* inputs[2] = {const_cast<float*>(in.data()) + at, const_cast<float*>(in.data()) + at};
        float* outputs[2] = {left.data() + at, right.data() + at};
        fx.processReplacing(inputs, outputs, n);
        const bool now = fx.triggerActivity().holdsAtEnd;
        openings += now && !open;
        open = now;
    }
    return left;
}

// Word-like bursts: a 180 Hz tone with a little noise, 250 ms on at 0.5, then 250 ms of room
// noise at 0.01, three times.
Signal speechLike(double rate) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const size_t burst = size_t(0.25 * rate);
    Signal s;
    for (int word = 0; word < 3; ++word) {
        for (size_t i = 0; i < burst; ++i)
            s.push_back(0.5f * float(std::sin(2 * M_PI * 180 * double(i) / rate)) +
                        0.02f * noise(rng));
        for (size_t i = 0; i < burst; ++i)
            s.push_back(0.01f * noise(rng));
    }
    return s;
}

TEST(Listening, RmsOpensOncePerWordWhereSamplesChatter) {
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        const Signal in = speechLike(rate);
        int sampleOpenings = 0, rmsOpenings = 0;
        for (const char* detector : {"sample", "rms"}) {
            QuillfenProbe fx;
            fx.setSampleRate(float(rate));
            fx.setParameter(kDirection, 1.0f);
            // -14 dBFS: below the words' RMS level (0.35, -9 dBFS) and above their mean
            // square (0.125), so that only a level compared on the threshold's scale opens.
            fx.setParameter(kThreshold, 0.2f);
            fx.setParameter(kTiming, wordValue(kTiming, "seconds"));
            fx.setParameter(kTreshLength, 0.005f); // 5 ms
            fx.setParameter(kDetector, wordValue(kDetector, detector));
            fx.setParameter(kRelease, unitValue(kRelease, 30.0)); // well within a pause
            runCountingOpenings(fx, in,
                                std::string(detector) == "rms" ? rmsOpenings : sampleOpenings);
        }
        EXPECT_EQ(rmsOpenings, 3);
        // Single samples never stay above the line for 5 ms: the tone crosses zero every half
        // cycle.
        EXPECT_EQ(sampleOpenings, 0);
    }
}

// Runs the signal (both channels alike) one frame at a time; whether the trigger held at the
// end of each frame.
std::vector<bool> holdsPerFrame(Quillfen& fx, const Signal& in) {
    std::vector<bool> holds(in.size());
    float out[2];
    for (size_t i = 0; i < in.size(); ++i) {
        float* inputs[2] = {const_cast<float*>(&in[i]), const_cast<float*>(&in[i])};
        float* outputs[2] = {&out[0], &out[1]};
        fx.processReplacing(inputs, outputs, 1);
        holds[i] = fx.triggerActivity().holdsAtEnd;
    }
    return holds;
}

// The first frame from `from` on where the trigger's state is `state`; holds.size() for none.
size_t firstFrame(const std::vector<bool>& holds, size_t from, bool state) {
    while (from < holds.size() && holds[from] != state)
        ++from;
    return from;
}

// A step of the level from silence to 0.5 and back: the detector covers 1 - 1/e of a rise in
// the attack time and of a fall in the release time, so a threshold halfway up the step on
// the detector's own scale (0.25 for peak; 0.35 for RMS, whose mean square 0.1225 is about
// half of 0.25) is crossed within the attack time going up and within the release time going
// down, whichever of the two is the longer.
TEST(Listening, AnOnsetOpensWithinTheAttackAndAFallClosesWithinTheRelease) {
    const struct {
        const char* detector;
        float threshold;
        double attackMs, releaseMs;
    } cases[] = {
        {"peak", 0.25f, 1.0, 200.0},
        {"peak", 0.25f, 50.0, 5.0},
        {"rms", 0.35f, 1.0, 200.0},
        {"rms", 0.35f, 50.0, 5.0},
    };
    constexpr size_t kOnset = 100, kFall = kOnset + 44100;
    Signal in(kFall + 44100, 0.0f);
    std::fill(in.begin() + kOnset, in.begin() + kFall, 0.5f);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.detector << ", attack " << c.attackMs
                                        << " ms, release " << c.releaseMs << " ms");
        QuillfenProbe fx;
        fx.setParameter(kDirection, 1.0f);
        fx.setParameter(kThreshold, c.threshold);
        fx.setParameter(kTreshLength, quillfen::lengthValue(1)); // one sample
        fx.setParameter(kDetector, wordValue(kDetector, c.detector));
        fx.setParameter(kAttack, unitValue(kAttack, c.attackMs));
        fx.setParameter(kRelease, unitValue(kRelease, c.releaseMs));
        const std::vector<bool> holds = holdsPerFrame(fx, in);
        EXPECT_EQ(firstFrame(holds, 0, true), firstFrame(holds, kOnset, true)) << "open early";
        const size_t opened = firstFrame(holds, kOnset, true);
        ASSERT_LT(opened, kFall) << "never opened";
        EXPECT_LE(opened - kOnset, size_t(c.attackMs * 44.1));
        EXPECT_EQ(firstFrame(holds, opened, false), firstFrame(holds, kFall, false))
            << "closed before the fall";
        const size_t closed = firstFrame(holds, kFall, false);
        ASSERT_LT(closed, in.size()) << "never closed";
        EXPECT_LE(closed - kFall, size_t(c.releaseMs * 44.1));
    }
}

// With listen "key" the trigger hears the key's mono mix, (left + right) × 0.5, a mono key as
// both channels, and no key as silence; the input (quiet here) is not heard.
TEST(Listening, TheKeyTriggersThroughItsMonoMix) {
    const struct {
        const char* name;
        float left, right; // the key's constant channels; right < 0: a mono key
        bool connected;
        float threshold;
        bool holds;
    } cases[] = {
        {"left silent, right loud", 0.0f, 0.6f, true, 0.25f, true},
        {"left loud, right silent", 0.6f, 0.0f, true, 0.25f, true},
        {"one loud channel is half as loud", 0.6f, 0.0f, true, 0.35f, false},
        {"mono", 0.3f, -1.0f, true, 0.25f, true},
        {"unconnected", 0.0f, 0.0f, false, 0.25f, false},
    };
    constexpr size_t kFrames = 2048;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuillfenProbe fx;
        fx.setParameter(kDirection, 1.0f);
        fx.setParameter(kThreshold, c.threshold);
        fx.setParameter(kTreshLength, quillfen::lengthValue(1));
        fx.setParameter(kListen, wordValue(kListen, "key"));
        const Signal left(kFrames, c.left), right(kFrames, c.right);
        fx.keyInputs[0] = c.connected ? left.data() : nullptr;
        fx.keyInputs[1] = c.connected && c.right >= 0.0f ? right.data() : nullptr;
        fx.run(Signal(kFrames, 0.01f), Signal(kFrames, 0.01f));
        fx.keyInputs[0] = fx.keyInputs[1] = nullptr;
        EXPECT_EQ(fx.triggerActivity().holdsAtEnd, c.holds);
        EXPECT_EQ(fx.triggerActivity().heldInBlock, c.holds);
    }
}

TEST(Listening, TheMetersReadTheComparedLevelOnTheThresholdsScale) {
    // A square wave of ±0.5: every detector settles at 0.5 (the RMS one at a mean square of
    // 0.25), and the meter reads it as the threshold would, 0.5.
    Signal square(64 * 700);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = i % 64 < 32 ? 0.5f : -0.5f;
    for (const char* detector : {"sample", "peak", "rms"}) {
        Quillfen fx(nullptr);
        fx.setSampleRate(44100);
        fx.setParameter(kDetector, wordValue(kDetector, detector));
        int openings = 0;
        runCountingOpenings(fx, square, openings);
        EXPECT_NEAR(fx.triggerActivity().peak, 0.5f, 1e-3f) << detector;
    }
}

TEST(Listening, HysteresisKeepsALevelHoveringAtTheThresholdFromChattering) {
    // Noise whose RMS level wanders ±2 dB around -20 dBFS.
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    Signal in(44100 * 4);
    for (size_t i = 0; i < in.size(); ++i) {
        const double wander = 2.0 * std::sin(2 * M_PI * 3.0 * double(i) / 44100.0);
        in[i] = float(0.1 * std::pow(10.0, wander / 20.0)) * noise(rng);
    }
    int without = 0, with = 0;
    for (double decibels : {0.0, 6.0}) {
        QuillfenProbe fx;
        fx.setParameter(kDirection, 1.0f);
        fx.setParameter(kThreshold, 0.1f);
        fx.setParameter(kTreshLength, quillfen::lengthValue(1)); // one sample
        fx.setParameter(kDetector, wordValue(kDetector, "rms"));
        fx.setParameter(kAttack, unitValue(kAttack, 5.0));
        fx.setParameter(kRelease, unitValue(kRelease, 5.0));
        fx.setParameter(kHysteresis, unitValue(kHysteresis, decibels));
        runCountingOpenings(fx, in, decibels > 0 ? with : without);
    }
    EXPECT_GE(without, 10);
    EXPECT_LE(with, 1);
}

// The energy of the second difference: weighs what lies high in the spectrum.
double highEnergy(const Signal& s) {
    double sum = 0;
    for (size_t i = 2; i < s.size(); ++i) {
        const double d = double(s[i]) - 2.0 * s[i - 1] + s[i - 2];
        sum += d * d;
    }
    return sum;
}

TEST(Listening, AFadeTakesTheBuzzOutOfAFastSwitchingTrigger) {
    // A 55 Hz bass whose level swings across the threshold eight times a second: the trigger
    // opens and closes all the time, and without a fade the dry jumps each time.
    Signal in(44100 * 2);
    for (size_t i = 0; i < in.size(); ++i) {
        const double t = double(i) / 44100.0;
        in[i] = float((0.35 + 0.25 * std::sin(2 * M_PI * 4.0 * t)) * std::sin(2 * M_PI * 55 * t));
    }
    double hard = 0, faded = 0;
    int openings = 0;
    for (double fadeMs : {0.0, 10.0}) {
        QuillfenProbe fx;
        fx.setParameter(kDirection, 0.0f); // down: the echo where the bass is quiet
        fx.setParameter(kThreshold, 0.2f);
        fx.setParameter(kTreshLength, quillfen::lengthValue(1)); // one sample
        fx.setParameter(kDetector, wordValue(kDetector, "peak"));
        fx.setParameter(kAttack, unitValue(kAttack, 0.1));
        fx.setParameter(kRelease, unitValue(kRelease, 5.0));
        fx.setParameter(kWet, 0.8f);
        fx.setParameter(kFade, unitValue(kFade, fadeMs));
        const Signal out = runCountingOpenings(fx, in, openings);
        (fadeMs > 0 ? faded : hard) = highEnergy(out);
    }
    EXPECT_GE(openings, 8);
    const double input = highEnergy(in);
    EXPECT_GT(hard, 1000.0 * input); // the switching buzzes: 30 dB and more above the input's
    EXPECT_LT(faded, 4.0 * input);   // faded, within 6 dB of the input's own
}

TEST(Listening, SecondsTimingLandsTheEchoAtTheSameTimeAtEveryRate) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        QuillfenProbe fx;
        fx.setSampleRate(float(rate));
        fx.setParameter(kTreshLength, 0.0f);
        fx.setParameter(kWet, 1.0f);
        fx.setParameter(kDelayPan, 1.0f);
        fx.setParameter(kDelayFb, 0.0f);
        fx.setParameter(kTiming, wordValue(kTiming, "seconds"));
        fx.setParameter(kDelayLen, 0.25f);
        Signal in(size_t(rate * 0.3), 0.0f);
        in[0] = 1.0f;
        auto [left, right] = fx.run(in, Signal(in.size(), 0.0f));
        EXPECT_EQ(quillfen::test::echoLag(left, 0, 0.0f), size_t(rate / 4)) << rate; // 250 ms
    }
}

TEST(Listening, WithoutDuckingTheDryPassesAtFullLevelWhileTheEchoSounds) {
    for (const char* duck : {"on", "off"}) {
        QuillfenProbe fx;
        fx.setParameter(kTreshLength, 0.0f); // always open
        fx.setParameter(kWet, 0.6f);
        fx.setParameter(kDelayPan, 1.0f); // the right carries the dry only
        fx.setParameter(kDuck, wordValue(kDuck, duck));
        auto [left, right] = fx.run(Signal(64, 0.5f), Signal(64, 0.5f));
        EXPECT_FLOAT_EQ(right[10], std::string(duck) == "on" ? 0.5f * 0.4f : 0.5f) << duck;
    }
}

TEST(Listening, NonFiniteInputLeavesNothingBehindInTheDetector) {
    for (const char* detector : {"peak", "rms"}) {
        QuillfenProbe fx;
        fx.setParameter(kDirection, 1.0f);
        fx.setParameter(kThreshold, 0.1f);
        fx.setParameter(kTreshLength, quillfen::lengthValue(1));
        fx.setParameter(kDetector, wordValue(kDetector, detector));
        fx.setParameter(kFade, unitValue(kFade, 5.0));
        Signal in(4096, 0.5f);
        in[100] = std::numeric_limits<float>::quiet_NaN();
        in[101] = std::numeric_limits<float>::infinity();
        int openings = 0;
        const Signal out = runCountingOpenings(fx, in, openings);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE(std::isfinite(out[i])) << detector << " frame " << i;
        EXPECT_TRUE(fx.triggerActivity().holdsAtEnd) << detector << ": the level is followed again";
    }
}

} // namespace
