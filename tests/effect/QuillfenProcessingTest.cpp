#include "QuillfenProbe.h"
#include "support/Echo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using Signal = std::vector<float>;

Signal constant(size_t n, float v) {
    return Signal(n, v);
}

Signal impulse(size_t n) {
    Signal s(n, 0.0f);
    s[0] = 1.0f;
    return s;
}

// Trigger always open, pure echo on the left: hold 0, wet 1, pan 1, no feedback.
void openEchoLeft(Quillfen& fx) {
    fx.setParameter(kTreshLength, 0.0f);
    fx.setParameter(kWet, 1.0f);
    fx.setParameter(kDelayPan, 1.0f);
    fx.setParameter(kDelayFb, 0.0f);
}

TEST(QuillfenProcessing, DelayLengthSetsWhenTheEchoReturns) {
    struct {
        float value;
        size_t delay;
    } cases[] = {{0.0f, 1}, {1.0f / 44100.0f, 1}, {0.5f, 22050}, {1.0f, 44100}};
    for (const auto& c : cases) {
        QuillfenProbe fx;
        openEchoLeft(fx);
        fx.setParameter(kDelayLen, c.value);
        auto [left, right] = fx.run(impulse(44200), Signal(44200, 0.0f));
        // The impulse is the dry signal at frame 0 only while wet is 0; here the dry part is
        // silent, so the first sound on the left is the echo.
        EXPECT_EQ(quillfen::test::echoLag(left, 0, 0.0f), c.delay) << "delay-len " << c.value;
    }
}

TEST(QuillfenProcessing, DefaultsOpenTheTriggerAtThe44100thQualifyingSample) {
    QuillfenProbe fx;
    fx.setParameter(kDelayPan, 1.0f); // the right channel then carries the dry signal only
    auto [left, right] = fx.run(constant(44100, 0.5f), constant(44100, 0.5f));
    EXPECT_EQ(right[44098], 0.5f);
    EXPECT_EQ(right[44099], 0.25f); // dry scaled by 1 - wet from the opening sample
}

TEST(QuillfenProcessing, TriggerConditionsTable) {
    struct {
        float threshold;
        float direction;
        float hold;
        float input;
        bool open;
    } cases[] = {
        {0.5f, 1.0f, 0.0f, 0.0f, true},     // hold 0: open whatever the level
        {0.0f, 1.0f, 0.0f, 0.0f, true},     // up with threshold 0: everything qualifies
        {0.0f, 0.0f, 0.001f, 0.01f, false}, // down with threshold 0: only silence qualifies
        {0.0f, 0.0f, 0.001f, 0.0f, true},
        {1.0f, 0.0f, 0.001f, 0.99f, true}, // down with threshold 1: anything within ±1
        {0.5f, 1.0f, 0.001f, 0.5f, true},  // up counts samples at the threshold
        {0.5f, 1.0f, 0.001f, 0.49f, false},
        {0.5f, 0.0f, 0.001f, 0.5f, true}, // down counts samples at the threshold too
        {0.5f, 0.0f, 0.001f, 0.51f, false},
    };
    for (const auto& c : cases) {
        QuillfenProbe fx;
        fx.setParameter(kThreshold, c.threshold);
        fx.setParameter(kDirection, c.direction);
        fx.setParameter(kTreshLength, c.hold);
        fx.setParameter(kDelayPan, 1.0f);
        auto [left, right] = fx.run(constant(200, c.input), constant(200, c.input));
        const float dry = c.input * (c.open ? 0.5f : 1.0f);
        EXPECT_EQ(right[199], dry) << "threshold " << c.threshold << " direction " << c.direction
                                   << " hold " << c.hold << " input " << c.input;
        // On silence the output is 0 open or closed: the trigger's own state says which. Open,
        // the wet gain has all but reached wet (0.5); closed, it never left 0.
        if (c.open)
            EXPECT_NEAR(fx.wetGain, 0.5f, 1e-6f) << "threshold " << c.threshold << " direction "
                                                 << c.direction << " input " << c.input;
        else
            EXPECT_EQ(fx.wetGain, 0.0f) << "threshold " << c.threshold << " direction "
                                        << c.direction << " input " << c.input;
    }
}

TEST(QuillfenProcessing, WetGainFadesInWhileTheDryDropsAtOnce) {
    QuillfenProbe fx;
    fx.setParameter(kWet, 1.0f);
    fx.setParameter(kDelayPan, 1.0f);
    fx.setParameter(kTreshLength, 10.0f / 44100.0f); // opens at the 10th qualifying sample
    fx.setParameter(kThreshold, 0.5f);
    fx.setParameter(kDirection, 1.0f);
    // Nine loud samples, one quiet one (resets the count), then loud from frame 10 on.
    Signal in = constant(40, 0.8f);
    in[9] = 0.1f;
    auto [left, right] = fx.run(in, in);
    EXPECT_EQ(right[18], 0.8f);
    for (size_t k = 1; k <= 10; ++k)
        EXPECT_EQ(right[18 + k], 0.0f) << k;
    EXPECT_NEAR(fx.wetGain, 1.0f - std::pow(0.9f, 21.0f), 1e-6);

    // The k-th sample counted from the opening one uses 1 - 0.9^k.
    QuillfenProbe step;
    step.setParameter(kWet, 1.0f);
    step.setParameter(kTreshLength, 0.0f);
    for (int k = 1; k <= 5; ++k) {
        step.run(constant(1, 0.0f), constant(1, 0.0f));
        EXPECT_NEAR(step.wetGain, 1.0f - std::pow(0.9f, float(k)), 1e-6) << k;
    }
}

TEST(QuillfenProcessing, OneChannelInPlaceGivesTheRightChannelsResult) {
    QuillfenProbe stereo, mono;
    for (Quillfen* fx : {static_cast<Quillfen*>(&stereo), static_cast<Quillfen*>(&mono)}) {
        openEchoLeft(*fx);
        fx->setParameter(kDelayPan, 0.3f);
        fx->setParameter(kWet, 0.6f);
        fx->setParameter(kDelayLen, 0.001f);
    }
    Signal in(512);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (float& s : in)
        s = dist(rng);

    auto [left, right] = stereo.run(in, in);
    Signal buffer = in;
    float* io[2] = {buffer.data(), buffer.data()};
    mono.processReplacing(io, io, SInt32(buffer.size()));
    EXPECT_EQ(buffer, right);
    EXPECT_NE(buffer, left);
}

TEST(QuillfenProcessing, OutputIsClippedAndANonFiniteSumIsSilence) {
    QuillfenProbe fx;
    fx.setParameter(kThreshold, 0.0f); // closed trigger: output = outvol × input
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Signal in = {1.5f, -1.5f, 0.25f, nan, -1.0f, 1.0f, inf, -inf, 3e38f};
    auto [left, right] = fx.run(in, Signal(in.size(), 0.0f));
    EXPECT_EQ(left, (Signal{1.0f, -1.0f, 0.25f, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f, 1.0f}));
}

// The loop runs in passes and runs a pass again when its state stopped being finite; neither
// the block length nor processing in place may change a sample, whether the line wraps
// within a pass or not.
TEST(QuillfenProcessing, BlockLengthAndInPlaceChangeNoSampleAroundNonFiniteInput) {
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Signal left(3000), right(3000);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = dist(rng);
        right[i] = dist(rng);
    }
    left[300] = std::numeric_limits<float>::quiet_NaN();
    right[1000] = inf;
    left[1700] = 3e38f; // finite, but the line overflows
    right[1700] = 3e38f;
    left[2600] = -inf;
    for (float delay : {0.0f, 0.002f, 0.05f}) {
        Signal reference;
        for (SInt32 block : {1, 255, 511, 512, 513, 3000}) {
            for (bool inPlace : {false, true}) {
                QuillfenProbe fx;
                openEchoLeft(fx);
                fx.setParameter(kDelayLen, delay);
                fx.setParameter(kDelayFb, 0.7f);
                fx.setParameter(kFilterReso, 0.6f);
                fx.setParameter(kFilterCutoff, 0.4f);
                Signal inL = left, inR = right, outL(left.size()), outR(left.size());
                for (SInt32 at = 0; at < SInt32(left.size()); at += block) {
                    const SInt32 n = std::min(block, SInt32(left.size()) - at);
                    float* in[2] = {inL.data() + at, inR.data() + at};
                    float* out[2] = {outL.data() + at, outR.data() + at};
                    fx.processReplacing(in, inPlace ? in : out, n);
                }
                Signal result = inPlace ? inL : outL;
                result.insert(result.end(), (inPlace ? inR : outR).begin(),
                              (inPlace ? inR : outR).end());
                for (float s : result)
                    ASSERT_TRUE(s >= -1.0f && s <= 1.0f);
                if (reference.empty())
                    reference = result;
                else
                    EXPECT_EQ(result, reference) << "delay-len " << delay << ", block " << block
                                                 << (inPlace ? ", in place" : "");
            }
        }
    }
}

TEST(QuillfenProcessing, ANonFiniteInputSampleLeavesNoTrace) {
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        QuillfenProbe fx;
        openEchoLeft(fx);
        fx.setParameter(kDelayLen, 0.001f);
        fx.setParameter(kDelayFb, 0.5f);
        Signal in = constant(2000, 0.1f);
        in[10] = bad;
        auto [left, right] = fx.run(in, in);
        for (size_t i = 100; i < left.size(); ++i)
            ASSERT_GT(left[i], -0.9f) << bad << " " << i;
        EXPECT_TRUE(std::isfinite(fx.filterStage1) && std::isfinite(fx.filterStage2));
        for (float s : fx.delayLine)
            ASSERT_TRUE(std::isfinite(s));
    }
}

TEST(QuillfenProcessing, HoldCountStopsAtItsMaximumAndTheTriggerStaysOpen) {
    QuillfenProbe fx;
    fx.setParameter(kTreshLength, 1.0f);
    fx.holdCount = std::numeric_limits<int32_t>::max() - 2;
    fx.setParameter(kDelayPan, 1.0f);
    auto [left, right] = fx.run(constant(10, 0.5f), constant(10, 0.5f));
    EXPECT_EQ(fx.holdCount, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(right[9], 0.25f);
}

TEST(QuillfenProcessing, SuspendSilencesTheLineButTheFilterRingsOn) {
    QuillfenProbe fx;
    openEchoLeft(fx);
    fx.setParameter(kDelayLen, 0.01f);
    fx.setParameter(kFilterCutoff, 0.2f);
    fx.setParameter(kFilterReso, 0.9f);
    fx.run(constant(600, 0.5f), constant(600, 0.5f));
    const float stage = fx.filterStage2;
    fx.suspend();
    EXPECT_EQ(fx.writeIndex, 0);
    EXPECT_EQ(fx.filterStage2, stage);
    auto [left, right] = fx.run(constant(50, 0.0f), constant(50, 0.0f));
    EXPECT_NE(left[0], 0.0f); // the filter still rings although the line is silent
    for (float s : fx.delayLine)
        ASSERT_EQ(s, 0.0f);
}

TEST(QuillfenProcessing, ZeroFramesChangeNothing) {
    QuillfenProbe fx;
    fx.run(constant(100, 0.3f), constant(100, 0.3f));
    const auto hold = fx.holdCount;
    const auto index = fx.writeIndex;
    const float gain = fx.wetGain;
    float* none[2] = {nullptr, nullptr};
    fx.processReplacing(none, none, 0);
    EXPECT_EQ(fx.holdCount, hold);
    EXPECT_EQ(fx.writeIndex, index);
    EXPECT_EQ(fx.wetGain, gain);
}

TEST(QuillfenProcessing, ProcessAddsToWhatTheOutputsHold) {
    QuillfenProbe a, b;
    Signal in = constant(3000, 0.2f); // longer than the scratch buffers' first size
    auto [left, right] = a.run(in, in);
    Signal inL = in, inR = in, outL(in.size(), 0.5f), outR(in.size(), -0.25f);
    float* pin[2] = {inL.data(), inR.data()};
    float* pout[2] = {outL.data(), outR.data()};
    b.process(pin, pout, SInt32(in.size()));
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(outL[i], left[i] + 0.5f) << i;
        ASSERT_EQ(outR[i], right[i] - 0.25f) << i;
    }
}

} // namespace
