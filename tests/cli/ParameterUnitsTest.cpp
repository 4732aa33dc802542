// Values in units: what each written form stands for at a rate, what is refused and why, and
// how values read back in units; where the filter cuts, checked against a rendered tone.
#include "CommandTestSupport.h"
#include "cli/CommandSupport.h"
#include "effect/QuillfenFilter.h"
#include "effect/QuillfenUnits.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillfen;
using namespace quillfen::cli;
using quillfen::FilterResponse;

namespace {

// The samples the effect reads from a length value (value × 44100 + 0.5, truncated, in floats).
int samplesOf(float value) {
    // Rounds to the nearest sample: 0.25 gives 0.25 × 44100 + 0.5 = 11025.5, truncated to 11025.
    return int(value * 44100.0f + 0.5f);
}

// Each text is checked twice: first for its form alone by checkValueText, which takes no rate,
// then parsed at the case's rate. Lengths are compared as samples because the 0 … 1 value a time
// becomes depends on the rate. For example, "250ms" is 11025 samples at 44100 Hz and 12000 at
// 48000 Hz, and "918.75ms" at 48000 Hz is 44100 samples.
TEST(ParameterUnits, WrittenValuesAsTheEffectReadsThem) {
    const struct {
        const char* name;
        const char* text;
        double rate;
        float value; // the 0 … 1 value, or
        // A value of -1 here selects the value comparison below instead of the sample count.
        int samples; // for lengths, the samples the effect reads (value unchecked)
    } cases[] = {
        {"wet", "0.25", 44100, 0.25f, -1},
        {"delay-len", "0.25", 96000, 0.25f, -1}, // plain numbers never convert
        {"delay-len", "250ms", 44100, 0, 11025},
        {"delay-len", "0.25s", 44100, 0, 11025},
        {"delay-len", "11025smp", 48000, 0, 11025},
        {"delay-len", "250ms", 48000, 0, 12000},
        {"delay-len", "250ms", 96000, 0, 24000},
        {"delay-len", "918.75ms", 48000, 0, 44100},
        {"tresh.length", "1000ms", 44100, 0, 44100},
        {"tresh.length", "4smp", 44100, 0, 4},
        {"tresh.length", "0ms", 44100, 0, 0},
        {"tresh.length", "2s", 22050, 0, 44100},
        // Lengths round to whole samples the same way in every unit.
        {"tresh.length", "44100.4smp", 44100, 0, 44100},
        {"tresh.length", "1000.009ms", 44100, 0, 44100},
        {"threshold", "-20dB", 44100, 0.1f, -1},
        {"threshold", "-10.5dBFS", 44100, float(std::pow(10.0, -10.5 / 20)), -1},
        {"threshold", "0dB", 44100, 1.0f, -1},
        {"threshold", "-infdB", 44100, 0.0f, -1},
        {"outvol", "-6.0206dB", 44100, 0.5f, -1},
        {"wet", "0dB", 44100, 1.0f, -1},
        {"delay-fb", "-20db", 44100, 0.1f, -1},
        {"direction", "up", 44100, 1.0f, -1},
        {"direction", "DOWN", 44100, 0.0f, -1},
        {"filter-type", "HP", 44100, 1.0f, -1},
        {"filter-type", "lp", 44100, 0.0f, -1},
        {"filter-cutoff", "0.3", 44100, 0.3f, -1},
        // The ends of a time's range as they are shown (0.1 ms is above 0.1f in double).
        {"attack", "0.1ms", 44100, 0.0f, -1},
        {"attack", "100ms", 44100, 1.0f, -1},
        {"release", "2000ms", 44100, 1.0f, -1},
        // Frequencies in Hz or kHz, on a logarithmic scale from 20 Hz to 20 kHz.
        {"listen-freq", "20Hz", 44100, 0.0f, -1},
        {"listen-freq", "20kHz", 44100, 1.0f, -1},
        {"listen-freq", "632.456hz", 48000, 0.5f, -1},
        {"listen-filter", "band-pass", 44100, 1.0f, -1},
        // Per cent where the effect shows per cent, lengths apart.
        {"wet", "50%", 44100, 0.5f, -1},
        {"delay-fb", "12.5%", 44100, 0.125f, -1},
        {"threshold", "100%", 44100, 1.0f, -1},
        {"delay-pan", "0%", 44100, 0.0f, -1},
        {"filter-cutoff", "30%", 44100, 0.3f, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.text + " at " + std::to_string(c.rate));
        std::string error;
        // Every case must pass the form check, so none of these texts may depend on the rate to be
        // accepted.
        EXPECT_TRUE(checkValueText(c.name, c.text, error)) << error;
        // Starting at -1, outside 0 … 1, makes a parse that leaves the value untouched fail the
        // comparisons.
        float value = -1;
        ASSERT_TRUE(parseValueText(c.name, c.text, c.rate, value, error)) << error;
        if (c.samples >= 0)
            EXPECT_EQ(samplesOf(value), c.samples) << value;
        else
            EXPECT_NEAR(value, c.value, 1e-6f);
    }
}

// Only the first two cases pass the form check. "1.2s" at 48000 Hz is 57600 samples, above 44100,
// and "1001ms" at 44100 Hz is about 44144 samples, so only the rate refuses them. "44101smp" is
// refused whatever the rate, because a sample count needs no rate.
TEST(ParameterUnits, RefusedValuesSayWhy) {
    const struct {
        const char* name;
        const char* text;
        double rate;
        bool formIsFine; // only the rate's limit refuses it
        const char* says;
    } cases[] = {
        {"delay-len", "1.2s", 48000, true, "at most 918.75 ms at 48000 Hz"},
        {"delay-len", "1001ms", 44100, true, "at most 1000 ms at 44100 Hz"},
        {"tresh.length", "44101smp", 44100, false, "at most 44100 samples"},
        {"delay-len", "-1ms", 44100, false, "a length is 0 or more"},
        {"threshold", "250ms", 44100, false,
         "threshold takes dBFS (-20dB), 0% to 100% or 0 to 1, not a length"},
        {"threshold", "3dB", 44100, false, "at most 0 dBFS"},
        {"outvol", "0.5dB", 44100, false, "at most 0 dB (a gain of 1)"},
        {"delay-len", "-6dB", 44100, false, "delay-len takes 250ms, 0.25s, 11025smp or 0 to 1"},
        {"delay-pan", "10ms", 44100, false, "delay-pan takes 0% to 100% or 0 to 1, not a length"},
        {"wet", "150%", 44100, false, "takes 0% to 100%"},
        {"wet", "-1%", 44100, false, "takes 0% to 100%"},
        {"delay-len", "50%", 44100, false,
         "delay-len takes 250ms, 0.25s, 11025smp or 0 to 1, not a percentage"},
        {"attack", "50%", 44100, false, "attack takes ms (0.1ms) or 0 to 1, not a percentage"},
        {"direction", "sideways", 44100, false,
         "'sideways' is not a number, and direction takes down, up"},
        {"wet", "up", 44100, false, "'up' is not a number"},
        {"wet", "half", 44100, false, "'half' is not a number"},
        {"wet", "5 ms", 44100, false, "is not a number"},
        {"wet", "", 44100, false, "is not a number"},
        {"wet", "nan", 44100, false, "is not a number"},
        {"wet", "1.5", 44100, false, "1.5 is outside 0 to 1"},
        {"delay-len", "2ks", 44100, false, "is not a number"},
        {"listen-freq", "10Hz", 44100, false, "takes 20 Hz to 20000 Hz"},
        {"listen-freq", "2ms", 44100, false,
         "listen-freq takes Hz (2000Hz, 2kHz) or 0 to 1, not a length"},
        {"delay-len", "2kHz", 44100, false,
         "delay-len takes 250ms, 0.25s, 11025smp or 0 to 1, "
         "not a frequency"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.text);
        std::string formError, error;
        EXPECT_EQ(checkValueText(c.name, c.text, formError), c.formIsFine) << formError;
        float value = -1;
        EXPECT_FALSE(parseValueText(c.name, c.text, c.rate, value, error));
        // A substring match, so each case names only the part of the message it depends on.
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // When the form itself is refused, the rate-aware parse must give exactly the same message
        // as the form check.
        if (!c.formIsFine) {
            EXPECT_EQ(formError, error);
        }
    }
}

// A time with no unit is read as seconds; "s" and "ms" are also accepted, and 0 ms is allowed.
TEST(ParameterUnits, AutomationTimesInSecondsOrWithUnits) {
    const struct {
        const char* text;
        double seconds;
    } cases[] = {
        {"wet@1.5=0.5", 1.5}, {"wet@1s=0.5", 1.0}, {"wet@250ms=0.5", 0.25}, {"wet@0ms=0.5", 0.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(parseAutomation(c.text).seconds, c.seconds) << c.text;
}

TEST(ParameterUnits, ValuesReadBackInUnits) {
    const std::map<std::string, float> lowPass = {{"filter-type", 0.0f}, {"filter-reso", 0.0f}};
    const struct {
        const char* name;
        float value;
        double rate;
        std::string shown;
    } cases[] = {
        {"delay-len", 0.25f, 44100, "250 ms (11025 samples)"},
        {"delay-len", 0.25f, 48000, "229.69 ms (11025 samples)"},
        {"delay-len", 0.25f, 96000, "114.84 ms (11025 samples)"},
        {"tresh.length", 0.0f, 44100, "0 ms (0 samples)"},
        {"threshold", 0.1f, 44100, "-20 dBFS"},
        {"threshold", 0.0f, 44100, "-inf dBFS"},
        {"wet", 0.5f, 44100, "-6.02 dB"},
        {"delay-pan", 0.3f, 44100, "30% left, 70% right"},
        {"filter-reso", 1.0f, 44100, "0.98 (limited to 0.98)"},
        {"direction", 0.5f, 44100, "up"},
        {"filter-type", 0.49f, 44100, "LP"},
        {"filter-cutoff", 1.0f, 44100, "LP open: cuts nothing below 22.05 kHz"},
        {"listen-freq", 0.0f, 44100, "20 Hz"},
        {"listen-freq", 0.5f, 44100, "632 Hz"},
        {"listen-freq", 1.0f, 48000, "20 kHz"},
        {"listen-freq", 1.0f, 44100, "20 kHz (limited to 19.84 kHz at 44100 Hz)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueInUnits(c.name, c.value, c.rate, lowPass), c.shown) << c.name;
    // The top of the scale at 48000 Hz is 44100 / 48000 s = 918.75 ms, while timing in seconds
    // still reaches 1000 ms.
    EXPECT_EQ(scaleInUnits("delay-len", 48000),
              "0 to 918.75 ms (0 to 44100 samples at any rate; timing seconds: 0 to 1000 ms)");
    // Every value the effect can hold reads back as itself through its units.
    for (const char* name : {"delay-len", "tresh.length"})
        for (int samples : {0, 1, 4, 4410, 11025, 44099, 44100}) {
            // Each sample count is parsed as "<n>smp" at 44100 Hz and must appear again as "(<n>
            // samples)". This covers both ends, 0 and 44100, and 44099 just below the top.
            float value = -1;
            std::string error;
            ASSERT_TRUE(parseValueText(name, std::to_string(samples) + "smp", 44100, value, error));
            EXPECT_NE(
                valueInUnits(name, value, 44100).find("(" + std::to_string(samples) + " samples)"),
                std::string::npos)
                << name << " " << samples;
        }
}

TEST(ParameterUnits, FilterCornerFollowsTheFilter) {
    // Without resonance the low-pass is two one-pole stages: |H|² = (c² / (1 - 2a cos w + a²))²
    // with a = 1 - c, which is one half where cos w = (1 + a² - √2 c²) / 2a.
    for (double rate : {44100.0, 96000.0})
        for (float c : {0.02f, 0.1f, 0.3f, 0.5f}) {
            const double a = 1.0 - c;
            // The angle w is in radians per sample, so the corner in Hz is w × rate / 2π. For c =
            // 0.5, a = 0.5 and cos w = (1.25 − √2 × 0.25) / 1 ≈ 0.896, so w ≈ 0.46 and the corner
            // is about 3.2 kHz at 44100 Hz. The tolerance of 0.001 × w × rate is about 0.6 % of
            // the corner.
            const double w = std::acos((1 + a * a - std::sqrt(2.0) * c * c) / (2 * a));
            double peak = -1;
            EXPECT_NEAR(FilterResponse(c, 0.0f, false).cornerHz(rate, peak), w * rate / (2 * M_PI),
                        0.001 * w * rate)
                << c << " at " << rate;
            // With no resonance the reported peak must be exactly 0.
            EXPECT_EQ(peak, 0.0);
        }
    // Resonance raises a peak; the high-pass opens where the low-pass closes, roughly.
    double peak = 0;
    const double lowPass = FilterResponse(0.1f, 0.6f, false).cornerHz(44100, peak);
    // A resonance of 0.6 must report a peak gain above 1.
    EXPECT_GT(peak, 1.0);
    const double highPass = FilterResponse(0.1f, 0.6f, true).cornerHz(44100, peak);
    // The high-pass corner must lie within a factor of four either side of the low-pass corner
    // with the same settings.
    EXPECT_GT(highPass, 0.25 * lowPass);
    EXPECT_LT(highPass, 4.0 * lowPass);
    // Coefficients are limited as the effect limits them: 1 and 0.99 are the same filter.
    EXPECT_EQ(FilterResponse(1.0f, 0.0f, false).cornerHz(44100, peak),
              FilterResponse(0.99f, 0.0f, false).cornerHz(44100, peak));
}

TEST_F(CommandLine, FilterCornerIsWhereTheRenderedEchoIsAtHalfPower) {
    // The echo alone (wet 1 drops the dry signal), without feedback, one sample behind, all of
    // it on the one output: a tone at the corner comes out at half its power.
    const struct {
        float cutoff, resonance;
        bool highPass;
    } cases[] = {{0.1f, 0.0f, false}, {0.3f, 0.6f, false}, {0.1f, 0.6f, true}, {0.5f, 0.3f, true}};
    for (const auto& c : cases) {
        double peak = 0;
        // The tone is played at the corner the response model predicts, so the rendered level
        // checks that model against the effect.
        const double hz = FilterResponse(c.cutoff, c.resonance, c.highPass).cornerHz(44100, peak);
        SCOPED_TRACE(std::to_string(hz) + " Hz");
        // One second of sine at amplitude 0.25 at 44100 Hz, written as a mono file.
        std::vector<float> tone(44100);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = float(0.25 * std::sin(2 * M_PI * hz * double(i) / 44100));
        writeAudio("tone.wav", {tone}, 44100);
        const CommandResult r = run({"render",
                                     path("tone.wav"),
                                     path("out.wav"),
                                     "--set",
                                     "wet=1",
                                     "--set",
                                     "delay-fb=0",
                                     "--set",
                                     "delay-len=0",
                                     "--set",
                                     "delay-pan=0",
                                     "--set",
                                     "threshold=0",
                                     "--set",
                                     "direction=up",
                                     "--set",
                                     "tresh.length=0",
                                     "--set",
                                     "filter-cutoff=" + std::to_string(c.cutoff),
                                     "--set",
                                     "filter-reso=" + std::to_string(c.resonance),
                                     "--set",
                                     std::string("filter-type=") + (c.highPass ? "HP" : "LP")});
        ASSERT_EQ(r.status, 0) << r.err;
        // Only the first output channel is measured.
        const std::vector<float> out = readAudio("out.wav").channels[0];
        double in = 0, echo = 0;
        // Only the second half second is summed. A one-sample delay does not change a steady
        // sine's power, so in and out can be compared frame by frame over the same span.
        for (size_t i = 22050; i < tone.size(); ++i) { // past the filter's settling
            in += double(tone[i]) * tone[i];
            echo += double(out[i]) * out[i];
        }
        // Half power is 10 × log10(0.5) ≈ −3.01 dB, and the result may be 0.2 dB either side.
        EXPECT_NEAR(10 * std::log10(echo / in), -3.01, 0.2);
    }
}

} // namespace
