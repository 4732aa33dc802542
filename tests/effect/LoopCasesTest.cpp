// The sample loop's classic case against its general case: for every corner of the classic
// parameters, in blocks of 1, 64 and 512 frames, the two compute the same samples and leave the
// same state, so the classic case is only the general one compiled without what it leaves out.
#include "effect/QuillfenDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using quillfen::dsp::BlockValues;
using quillfen::dsp::LoopState;
using quillfen::dsp::ParameterValues;

// A quarter of a second at 44.1 kHz: noise that rises and falls across the thresholds, a sine,
// silence (which closes a trigger opened upward), full-scale samples, and one NaN and one infinity,
// which make a pass run again guarded. Left and right differ.
void material(std::vector<float>& left, std::vector<float>& right) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const size_t n = 11025;
    left.resize(n);
    right.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const float envelope = float(0.5 + 0.5 * std::sin(2 * M_PI * 6.0 * double(i) / 44100));
        const float tone = float(std::sin(2 * M_PI * 440.0 * double(i) / 44100));
        const bool silent = i >= 6000 && i < 7000;
        left[i] = silent ? 0.0f : envelope * (0.6f * tone + 0.3f * noise(rng));
        right[i] = silent ? 0.0f : envelope * (0.5f * tone - 0.2f * noise(rng));
    }
    left[2500] = 1.0f;
    right[2500] = 1.0f;
    left[4500] = std::numeric_limits<float>::quiet_NaN();
    right[8500] = std::numeric_limits<float>::infinity();
}

struct Rendered {
    std::vector<float> left, right;
    LoopState state;
};

Rendered render(const BlockValues& v, int32_t block, bool general) {
    std::vector<float> inL, inR;
    material(inL, inR);
    std::vector<float> line(44100, 0.0f);
    Rendered r{std::vector<float>(inL.size()), std::vector<float>(inL.size()), {}};
    for (size_t at = 0; at < inL.size(); at += size_t(block)) {
        const int32_t n = int32_t(std::min(size_t(block), inL.size() - at));
        (general ? quillfen::dsp::processBlockGeneral : quillfen::dsp::processBlock)(
            v, line.data(), r.state, inL.data() + at, inR.data() + at, r.left.data() + at,
            r.right.data() + at, n, nullptr, nullptr);
    }
    return r;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The corners of the eleven classic parameters (the rest stay at their defaults): each
// parameter's extremes and a value between, with the trigger set to open and close often.
std::vector<ParameterValues> classicCorners() {
    ParameterValues base;
    for (size_t i = 0; i < base.size(); ++i)
        base[i] = kParameterTable[i].defaultValue;
    base[kThreshold] = 0.3f;
    base[kTreshLength] = 0.002f;
    base[kDelayLen] = 0.01f;
    const std::vector<std::pair<QuillfenParameter, std::vector<float>>> corners = {
        {kWet, {0.0f, 0.5f, 1.0f}},
        {kDelayPan, {0.0f, 0.3f, 1.0f}},
        {kDelayLen, {0.0f, 1.0f / 44100, 0.1f, 1.0f}},
        {kDelayFb, {0.0f, 0.7f, 1.0f}},
        {kFilterCutoff, {0.0f, 0.2f, 1.0f}},
        {kFilterReso, {0.0f, 0.6f, 1.0f}},
        {kFilterType, {0.0f, 1.0f}},
        {kOutVol, {0.0f, 0.6f, 1.0f}},
        {kThreshold, {0.0f, 0.05f, 1.0f}},
        {kTreshLength, {0.0f, 0.05f, 1.0f}},
        {kDirection, {0.0f, 1.0f}},
    };
    std::vector<ParameterValues> table;
    for (const auto& [parameter, values] : corners)
        for (float value : values) {
            ParameterValues p = base;
            p[parameter] = value;
            table.push_back(p);
            p[kDirection] = 1.0f - p[kDirection]; // each corner in both directions
            table.push_back(p);
        }
    // Corners together: every classic parameter at one of its corners at once.
    std::mt19937 rng(3);
    for (int i = 0; i < 24; ++i) {
        ParameterValues p = base;
        for (const auto& [parameter, values] : corners)
            p[parameter] = values[rng() % values.size()];
        table.push_back(p);
    }
    return table;
}

std::string describe(const ParameterValues& p) {
    std::string text;
    for (int32_t i = 0; i < kNumClassicParams; ++i)
        text +=
            std::string(kParameterTable[size_t(i)].name) + "=" + std::to_string(p[size_t(i)]) + " ";
    return text;
}

TEST(LoopCases, TheClassicCaseIsTheGeneralCaseSampleForSample) {
    const std::vector<ParameterValues> table = classicCorners();
    for (const ParameterValues& p : table) {
        const BlockValues v = quillfen::dsp::blockValues(p, {});
        ASSERT_TRUE(v.classic()) << describe(p);
        for (int32_t block : {1, 64, 512}) {
            const Rendered classic = render(v, block, false);
            const Rendered general = render(v, block, true);
            ASSERT_TRUE(sameBits(classic.left, general.left) &&
                        sameBits(classic.right, general.right))
                << "block " << block << ": " << describe(p);
            EXPECT_EQ(classic.state.hold, general.state.hold);
            EXPECT_EQ(classic.state.index, general.state.index);
            EXPECT_EQ(classic.state.gain, general.state.gain);
            EXPECT_EQ(classic.state.dry, general.state.dry);
            EXPECT_EQ(classic.state.filter.s2, general.state.filter.s2);
        }
    }
}

} // namespace
