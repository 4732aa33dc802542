// `quillfen trigger` from outside: its spans against what the effect itself does to a file
// (with wet at 1 and the echo panned right, the left output is silent exactly where the
// trigger holds), its report, and its refusals.
#include "CommandTestSupport.h"

#include <cairo.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

namespace {

constexpr int kTraceRate = 44100;

struct Span {
    uint64_t start, end;
    bool operator==(const Span&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Span& s) {
    return os << "[" << s.start << ", " << s.end << ")";
}

std::vector<Span> spansOf(const std::vector<bool>& held) {
    std::vector<Span> spans;
    for (size_t i = 0; i < held.size(); ++i) {
        if (!held[i]) continue;
        if (spans.empty() || spans.back().end != i) spans.push_back({i, i});
        spans.back().end = i + 1;
    }
    return spans;
}

// The spans of the CSV the command writes; the seconds must agree with the frames.
std::vector<Span> parseSpans(const std::string& csv) {
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "start_frame,end_frame,start_seconds,end_seconds,length_seconds");
    std::vector<Span> spans;
    while (std::getline(in, line)) {
        unsigned long long start = 0, end = 0;
        double startSeconds = 0, endSeconds = 0, length = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "%llu,%llu,%lf,%lf,%lf", &start, &end, &startSeconds,
                              &endSeconds, &length),
                  5)
            << line;
        EXPECT_NEAR(startSeconds, double(start) / kTraceRate, 1e-6) << line;
        EXPECT_NEAR(endSeconds, double(end) / kTraceRate, 1e-6) << line;
        EXPECT_NEAR(length, double(end - start) / kTraceRate, 1e-6) << line;
        spans.push_back({start, end});
    }
    return spans;
}

// Stretches of random level and length, with the sign flipping at a random rate within each,
// and the right channel a random share of the left, so that only the mono mix decides. No
// left sample is 0, so a silent left output can only be the dry signal dropped.
Planar stretches(size_t frames, unsigned seed = 7) {
    Planar signal(2, std::vector<float>(frames));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> level(0.02f, 0.9f), share(0.6f, 1.05f);
    std::uniform_int_distribution<size_t> length(1, 600), period(1, 60);
    for (size_t i = 0; i < frames;) {
        const size_t n = std::min(frames - i, length(rng));
        const float l = level(rng), r = share(rng);
        const size_t half = period(rng);
        for (size_t k = 0; k < n; ++k, ++i) {
            signal[0][i] = (k / half) % 2 ? -l : l;
            signal[1][i] = r * signal[0][i];
        }
    }
    return signal;
}

std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

using TriggerCommand = CommandLine;

TEST_F(TriggerCommand, SpansAreWhereARenderWithWetAtOneDropsTheDrySignal) {
    const Planar input = stretches(30000);
    writeAudio("in.wav", input, kTraceRate);
    const struct {
        float direction, threshold;
        int hold;                        // samples
        std::vector<std::string> listen; // how the trigger listens, beyond the classic rule
    } cases[] = {
        {1.0f, 0.1f, 1, {}},
        {1.0f, 0.35f, 37, {}},
        {1.0f, 0.7f, 400, {}},
        {1.0f, 0.35f, 0, {}},
        {0.0f, 0.1f, 1, {}},
        {0.0f, 0.35f, 37, {}},
        {0.0f, 0.7f, 400, {}},
        {0.0f, 0.5f, 2000, {}},
        {0.6f, 0.0f, 50, {}},
        {0.2f, 1.0f, 44100, {}},
        {1.0f, 0.3f, 37, {"detector=rms", "attack=1ms", "release=20ms"}},
        {0.0f, 0.3f, 20, {"detector=peak", "attack=0.5ms", "release=10ms", "hysteresis=6dB"}},
        {1.0f, 0.2f, 10, {"detector=rms", "release=5ms", "hysteresis=3dB", "timing=seconds"}},
        // Through the listening filter, which the command runs as the effect does.
        {1.0f, 0.2f, 10, {"listen-filter=high-pass", "listen-freq=2kHz"}},
        {1.0f, 0.3f, 5, {"listen-filter=low-pass", "listen-freq=300Hz", "detector=peak"}},
        {0.0f, 0.1f, 20, {"listen-filter=band-pass", "listen-freq=500Hz", "detector=rms"}},
    };
    size_t allSpans = 0;
    for (const auto& c : cases) {
        std::vector<std::string> trigger = {
            "--set", "direction=" + number(c.direction),
            "--set", "threshold=" + number(c.threshold),
            "--set", "tresh.length=" + number(float(c.hold) / 44100.0f)};
        for (const std::string& setting : c.listen)
            trigger.insert(trigger.end(), {"--set", setting});
        std::ostringstream what;
        what << "direction " << c.direction << ", threshold " << c.threshold << ", hold " << c.hold;
        SCOPED_TRACE(what.str());

        std::vector<std::string> args = {"trigger", path("in.wav"), "--spans", "-"};
        args.insert(args.end(), trigger.begin(), trigger.end());
        const CommandResult listed = run(args);
        ASSERT_EQ(listed.status, 0) << listed.err;
        const std::vector<Span> spans = parseSpans(listed.out);
        allSpans += spans.size();

        for (const char* block : {"1", "512"}) {
            args = {"render", path("in.wav"), path("out.wav"), "--block", block,        "--set",
                    "wet=1",  "--set",        "outvol=1",      "--set",   "delay-pan=0"};
            args.insert(args.end(), trigger.begin(), trigger.end());
            const CommandResult rendered = run(args);
            ASSERT_EQ(rendered.status, 0) << rendered.err;
            // The render counts the spans too (upward, the silent tail holds none).
            if (c.direction >= 0.5f && c.threshold > 0.0f) {
                const std::string held = " samples; the trigger held in " +
                                         std::to_string(spans.size()) +
                                         (spans.size() == 1 ? " span, " : " spans, ");
                EXPECT_NE(rendered.out.find(held), std::string::npos) << rendered.out;
            }
            const AudioFile out = readAudio("out.wav");
            std::vector<bool> dropped(input[0].size());
            for (size_t i = 0; i < dropped.size(); ++i) {
                dropped[i] = out.channels[0][i] == 0.0f;
                if (!dropped[i]) {
                    ASSERT_EQ(out.channels[0][i], input[0][i]) << "frame " << i;
                }
            }
            EXPECT_EQ(spans, spansOf(dropped)) << "blocks of " << block;
        }
    }
    EXPECT_GT(allSpans, 50u) << "the signal should open and close the trigger often";
    const CommandResult never = run({"render", path("in.wav"), path("out.wav"), "--set",
                                     "direction=up", "--set", "threshold=1"});
    ASSERT_EQ(never.status, 0) << never.err;
    EXPECT_NE(never.out.find(" samples; the trigger never held in the "), std::string::npos)
        << never.out;
}

// With listen=key the spans follow the key and the render's dry drops exactly there, for a
// stereo key, a mono one and one that ends early (silence after); the input's own spans are
// elsewhere.
TEST_F(TriggerCommand, KeyedSpansAreWhereAKeyedRenderDropsTheDrySignal) {
    constexpr size_t kFrames = 20000;
    const Planar input = stretches(kFrames);
    writeAudio("in.wav", input, kTraceRate);
    const Planar key = stretches(kFrames, 11);
    writeAudio("key.wav", key, kTraceRate);
    writeAudio("mono-key.wav", Planar{key[0]}, kTraceRate);
    writeAudio("short-key.wav", Planar{std::vector<float>(key[1].begin(), key[1].begin() + 9000)},
               kTraceRate);
    const struct {
        const char* key;
        std::vector<std::string> settings;
    } cases[] = {
        {"key.wav", {"direction=1", "threshold=0.35", "tresh.length=0.0008"}},
        {"mono-key.wav", {"direction=0", "threshold=0.3", "tresh.length=0.0005"}},
        {"short-key.wav",
         {"direction=0", "threshold=0.2", "tresh.length=0.0004", "detector=rms", "release=5ms"}},
        {"key.wav",
         {"direction=1", "threshold=0.4", "tresh.length=0.0002", "detector=peak", "release=5ms",
          "hysteresis=3dB"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.settings[0] + " " + c.settings[1]);
        std::vector<std::string> settings;
        for (const std::string& setting : c.settings)
            settings.insert(settings.end(), {"--set", setting});
        const auto spansOfTrigger = [&](std::vector<std::string> args) {
            args.insert(args.end(), settings.begin(), settings.end());
            const CommandResult listed = run(args);
            EXPECT_EQ(listed.status, 0) << listed.err;
            return parseSpans(listed.out);
        };
        const std::vector<Span> keyed =
            spansOfTrigger({"trigger", path("in.wav"), "--key", path(c.key), "--set", "listen=key",
                            "--spans", "-"});
        EXPECT_GE(keyed.size(), 3u);
        EXPECT_NE(keyed, spansOfTrigger({"trigger", path("in.wav"), "--spans", "-"}))
            << "the key, not the input, decides";

        std::vector<std::string> args = {
            "render",      path("in.wav"), path("out.wav"), "--key",  path(c.key),
            "--set",       "listen=key",   "--set",         "wet=1",  "--set",
            "delay-pan=0", "--block",      "333",           "--tail", "0"};
        args.insert(args.end(), settings.begin(), settings.end());
        const CommandResult rendered = run(args);
        ASSERT_EQ(rendered.status, 0) << rendered.err;
        const AudioFile out = readAudio("out.wav");
        std::vector<bool> dropped(kFrames);
        for (size_t i = 0; i < kFrames; ++i) {
            dropped[i] = out.channels[0][i] == 0.0f;
            if (!dropped[i]) {
                ASSERT_EQ(out.channels[0][i], input[0][i]) << "frame " << i;
            }
        }
        EXPECT_EQ(keyed, spansOf(dropped));
    }
}

TEST_F(TriggerCommand, ReportsSpansTheirLengthsAndChatter) {
    // Quiet, then loud over frames [1000, 3000), then quiet: with a hold of 100 samples the
    // trigger holds over [1099, 3000).
    Planar steps(1, std::vector<float>(6000, 0.1f));
    for (size_t i = 1000; i < 3000; ++i)
        steps[0][i] = i % 2 ? -0.8f : 0.8f;
    writeAudio("steps.wav", steps, kTraceRate);
    // A 441 Hz tone: direction up holds only around its peaks.
    Planar tone(1, std::vector<float>(kTraceRate / 2));
    for (size_t i = 0; i < tone[0].size(); ++i)
        tone[0][i] = 0.8f * float(std::sin(2 * M_PI * 441.0 * double(i) / kTraceRate));
    writeAudio("tone.wav", tone, kTraceRate);
    writeAudio("silent.wav", Planar(2, std::vector<float>(1000, 0.0f)), kTraceRate);
    writeAudio("noframes.wav", Planar(2, std::vector<float>()), kTraceRate);

    const std::vector<std::string> up = {"--set", "direction=1",
                                         "--set", "threshold=0.5",
                                         "--set", "tresh.length=" + number(100.0f / 44100.0f)};
    const struct {
        const char* file;
        std::vector<std::string> says, never;
    } cases[] = {
        {"steps.wav",
         {"6000 frames at 44100 Hz), mono",
          "direction up, threshold -6.02 dBFS (0.5), hold 100 samples",
          "held in 1 span, 43.1 ms in all (31.7% of the time)", "1099           3000",
          "0 shorter than 10 ms"},
         {"hint"}},
        {"tone.wav",
         {"held in 441 spans", "441 shorter than 10 ms", "421 more: --spans FILE lists them all",
          "hint: most spans are shorter than 10 ms", "try direction \"down\""},
         {}},
        {"silent.wav", {"the trigger never held: 0 spans (the file is silent)"}, {"hint"}},
        {"noframes.wav", {"0 spans (the file holds no audio frames)"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"trigger", path(c.file)};
        if (std::string(c.file) != "tone.wav")
            args.insert(args.end(), up.begin(), up.end());
        else
            args.insert(args.end(), {"--set", "direction=1", "--set", "threshold=0.5", "--set",
                                     "tresh.length=0.00002"});
        const CommandResult r = run(args);
        ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
        for (const std::string& text : c.says)
            EXPECT_NE(r.out.find(text), std::string::npos) << c.file << ": " << text << "\n"
                                                           << r.out;
        for (const std::string& text : c.never)
            EXPECT_EQ(r.out.find(text), std::string::npos) << c.file << ": " << text << "\n"
                                                           << r.out;
    }
    // The listening filter is named with how the trigger listens.
    std::vector<std::string> args = {"trigger", path("steps.wav"),
                                     "--set",   "listen-filter=high-pass",
                                     "--set",   "listen-freq=2kHz"};
    args.insert(args.end(), up.begin(), up.end());
    const CommandResult filtered = run(args);
    ASSERT_EQ(filtered.status, 0) << filtered.err;
    EXPECT_NE(filtered.out.find("hold 100 samples (2.27 ms), high-passed at 2 kHz\n"),
              std::string::npos)
        << filtered.out;
}

// A steady sine of amplitude at 441 Hz (100 samples a cycle).
Planar sine(float amplitude, size_t frames) {
    Planar tone(1, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i)
        tone[0][i] = amplitude * float(std::sin(2 * M_PI * double(i) / 100.0));
    return tone;
}

TEST_F(TriggerCommand, HintsSayWhyTheTriggerSeldomHolds) {
    // A quarter second of tone: |x| stays at or above 0.5 for 29 samples of each of its 221
    // half cycles that begin in the file. Its RMS level is 0.566 (-4.95 dBFS); with the default
    // attack shorter than the release the detected level rides above that, at -2.39 dBFS.
    writeAudio("tone.wav", sine(0.8f, 11025), kTraceRate);
    // Steady at 0.5: |x| never falls.
    writeAudio("steady.wav", Planar(1, std::vector<float>(4410, 0.5f)), kTraceRate);
    // Two seconds of quiet with ten bursts at 0.8: nine of 50 frames, one of 600.
    Planar bursts(1, std::vector<float>(2 * kTraceRate, 0.05f));
    for (size_t b = 0; b < 10; ++b)
        for (size_t i = 0; i < (b == 4 ? 600u : 50u); ++i)
            bursts[0][4000 + b * 8000 + i] = 0.8f;
    writeAudio("bursts.wav", bursts, kTraceRate);

    const struct {
        const char* file;
        std::vector<std::string> settings, says, never;
    } cases[] = {
        {"tone.wav",
         {"direction=up", "threshold=0.5", "tresh.length=40smp"},
         {"the trigger never held",
          "hint: the level reached the threshold 221 times but never stayed for the 40-sample "
          "(0.91 ms) hold: it stayed 29 frames at most",
          "hint: direction up tests single samples in detector sample", "try detector rms"},
         {}},
        // The same tone heard as loudness holds, and needs no hint.
        {"tone.wav",
         {"direction=up", "threshold=0.5", "tresh.length=40smp", "detector=rms"},
         {"detected rms level: peak -2.39 dBFS", "held in 1 span"},
         {"hint"}},
        {"tone.wav",
         {"direction=up", "threshold=-1dB", "tresh.length=40smp", "detector=rms"},
         {"hint: the level never reached -1 dBFS: its peak is -2.39 dBFS"},
         {"hint: direction"}},
        {"steady.wav",
         {"direction=down", "threshold=0.1", "tresh.length=10smp"},
         {"sample level |x|: peak -6.02 dBFS, lowest -6.02 dBFS, threshold -20 dBFS",
          "hint: the level never fell to -20 dBFS: its lowest is -6.02 dBFS"},
         {"hint: direction", "hint: most"}},
        // Held 0.57% of the time: seldom, although it held.
        {"bursts.wav",
         {"direction=up", "threshold=0.5", "tresh.length=100smp"},
         {"held in 1 span, 11.4 ms",
          "hint: the level reached the threshold 10 times, and only 1 of them stayed for the "
          "100-sample (2.27 ms) hold"},
         {"hint: most"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"trigger", path(c.file)};
        for (const std::string& setting : c.settings)
            args.insert(args.end(), {"--set", setting});
        const CommandResult r = run(args);
        ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
        for (const std::string& text : c.says)
            EXPECT_NE(r.out.find(text), std::string::npos) << c.file << ": " << text << "\n"
                                                           << r.out;
        for (const std::string& text : c.never)
            EXPECT_EQ(r.out.find(text), std::string::npos) << c.file << ": " << text << "\n"
                                                           << r.out;

        // --json says the same: each hint line of the text, and the levels in dBFS.
        args.push_back("--json");
        const CommandResult j = run(args);
        ASSERT_EQ(j.status, 0) << j.err;
        const auto report = nlohmann::json::parse(j.out);
        std::vector<std::string> hints;
        for (size_t at = 0; (at = r.out.find("hint: ", at)) != std::string::npos;) {
            const size_t end = r.out.find('\n', at);
            hints.push_back(r.out.substr(at + 6, end - at - 6));
            at = end;
        }
        EXPECT_EQ(report["hints"].get<std::vector<std::string>>(), hints) << c.file;
        const double peak = report["level"]["peak"], peakDbfs = report["level"]["peakDbfs"];
        EXPECT_NEAR(peakDbfs, 20 * std::log10(peak), 0.01);
        EXPECT_NE(r.out.find(": peak " + std::string(report["level"]["peakDbfs"].dump())),
                  std::string::npos)
            << r.out;
    }
}

// A PNG read once, its pixels as 0xRRGGBB.
class Picture {
public:
    explicit Picture(const std::string& file)
        : mImage(cairo_image_surface_create_from_png(file.c_str())) {
        EXPECT_EQ(cairo_surface_status(mImage), CAIRO_STATUS_SUCCESS) << file;
    }
    ~Picture() { cairo_surface_destroy(mImage); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    uint32_t at(int x, int y) const {
        uint32_t p = 0;
        std::memcpy(&p,
                    cairo_image_surface_get_data(mImage) +
                        y * cairo_image_surface_get_stride(mImage) + 4 * x,
                    4);
        return p & 0xffffff;
    }

private:
    cairo_surface_t* mImage;
};

TEST_F(TriggerCommand, PlotDrawsTheComparedLevelOnItsAxis) {
    // The level panel spans rows 60 (1, or 0 dBFS) to 330 (0, or -60 dBFS); the plot starts
    // at column 70.
    const auto rowOf = [](double level, bool decibels) {
        const double share = decibels ? 1 + 20 * std::log10(level) / 60 : level;
        return 330 - share * 270;
    };
    // One second of a sine at 0.5: its RMS is 0.354 (-9.03 dBFS), its peak 0.5.
    writeAudio("sine.wav", sine(0.5f, kTraceRate), kTraceRate);
    const struct {
        const char* what;
        std::vector<std::string> settings;
        double level;   // the compared level's steady value
        double closing; // the closing level; 0 without hysteresis
    } cases[] = {
        {"sample: |x| on a linear axis", {"detector=sample"}, 0.5, 0},
        {"peak", {"detector=peak", "attack=0.2ms", "release=2000ms"}, 0.5, 0},
        {"rms, hysteresis 6 dB",
         {"detector=rms", "attack=50ms", "release=50ms", "hysteresis=6dB"},
         0.5 / std::sqrt(2.0),
         0.1 / std::pow(10.0, 6.0 / 20)},
    };
    const auto blue = [](uint32_t p) { return (p & 0xff) > 140 && p >> 16 < 90; };
    const auto red = [](uint32_t p) {
        return p >> 16 > 180 && (p >> 8 & 0xff) < 90 && (p & 0xff) < 90;
    };
    const auto purple = [](uint32_t p) {
        return p >> 16 > 100 && p >> 16 < 160 && (p >> 8 & 0xff) < 90 && (p & 0xff) > 150;
    };
    // The middle of the rows in rows [60, 330) of columns [70, 110) that match.
    const auto rowsOf = [](const Picture& picture, const auto& match) {
        int first = -1, last = -1;
        for (int y = 60; y < 330; ++y)
            for (int x = 70; x < 110; ++x)
                if (match(picture.at(x, y))) {
                    if (first < 0) first = y;
                    last = y;
                }
        return first < 0 ? -1.0 : (first + last) / 2.0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool decibels = std::string(c.what).rfind("sample", 0) != 0;
        std::vector<std::string> args = {"trigger", path("sine.wav"), "--plot", path("plot.png"),
                                         "--set",   "direction=up",   "--set",  "threshold=0.1"};
        for (const std::string& setting : c.settings)
            args.insert(args.end(), {"--set", setting});
        const CommandResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Picture plot(path("plot.png"));
        // The level's top three quarters of the way in, where the detector has settled.
        int top = 60;
        while (top < 330 && !blue(plot.at(70 + 832, top)))
            ++top;
        EXPECT_NEAR(top, rowOf(c.level, decibels), 1.5);
        EXPECT_NEAR(rowsOf(plot, red), rowOf(0.1, decibels), 1.5);
        if (c.closing > 0)
            EXPECT_NEAR(rowsOf(plot, purple), rowOf(c.closing, decibels), 1.5);
        else
            EXPECT_EQ(rowsOf(plot, purple), -1.0);
    }
}

// A key the trigger does not hear, and a trigger listening to a key not given, are warned of
// by render and trigger alike; a key that is heard (or switched to later) is not.
TEST_F(TriggerCommand, WarnsOfAKeyNotHeardAndOfListeningToNoKey) {
    writeAudio("in.wav", testSignal(4410, 2), kTraceRate);
    writeAudio("key.wav", testSignal(4410, 1), kTraceRate);
    const std::string key = path("key.wav");
    const std::string notHeard = "quillfen: warning: --key " + key +
                                 ": listen is input, so the trigger does not hear the key";
    const std::string silence =
        "quillfen: warning: listen is key and no --key is given: the trigger hears silence";
    const struct {
        std::vector<std::string> options;
        std::string warns; // empty: no warning
    } cases[] = {
        {{"--key", key}, notHeard},
        {{"--set", "listen=key"}, silence},
        {{"--preset", "Vocal Gaps"}, silence},
        {{"--key", key, "--set", "listen=key"}, ""},
        {{}, ""},
    };
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"render", path("in.wav"), path("out.wav"), "--tail", "0"},
          std::vector<std::string>{"trigger", path("in.wav")}})
        for (const auto& c : cases) {
            std::vector<std::string> args = command;
            args.insert(args.end(), c.options.begin(), c.options.end());
            SCOPED_TRACE(testing::PrintToString(args));
            const CommandResult r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            if (c.warns.empty())
                EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
            else
                EXPECT_NE(r.err.find(c.warns), std::string::npos) << r.err;
        }
    // Automation that switches to the key later hears it.
    const CommandResult r = run(
        {"render", path("in.wav"), path("out.wav"), "--key", key, "--automate", "listen@0.05=key"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

TEST_F(TriggerCommand, PlotsAndListsIntoFilesOrRefusesWithOneLine) {
    writeAudio("in.wav", testSignal(20000, 2), kTraceRate);
    writeAudio("three.wav", Planar(3, std::vector<float>(100, 0.1f)), kTraceRate);
    CommandResult r =
        run({"trigger", path("in.wav"), "--plot", path("plot.png"), "--spans", path("spans.csv"),
             "--set", "direction=1", "--set", "threshold=0.3", "--set", "tresh.length=0.001"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("plot.png: input level, threshold"), std::string::npos) << r.out;
    cairo_surface_t* image = cairo_image_surface_create_from_png(path("plot.png").c_str());
    EXPECT_EQ(cairo_image_surface_get_width(image), 1200);
    EXPECT_EQ(cairo_image_surface_get_height(image), 640);
    cairo_surface_destroy(image);
    EXPECT_FALSE(parseSpans(readText("spans.csv")).empty());

    const std::string in = path("in.wav");
    expectRefusals({
        {"missing input", {"trigger", path("none.wav")}, 1, "none.wav: no such file"},
        {"three channels",
         {"trigger", path("three.wav")},
         1,
         "three.wav: 3 channels: Quillfen takes mono or stereo"},
        {"unknown parameter",
         {"trigger", in, "--set", "dry=1"},
         2,
         "--set dry=1: no parameter is called 'dry'"},
        {"plot into a missing folder",
         {"trigger", in, "--plot", path("no/such/folder/plot.png")},
         1,
         "plot.png"},
        {"spans into a missing folder",
         {"trigger", in, "--spans", path("folder-missing/spans.csv")},
         1,
         "spans.csv"},
        {"no input", {"trigger"}, 2, "IN is required"},
        // Render's options that cannot move the trigger are named as given, not taken.
        {"tempo",
         {"trigger", in, "--tempo", "100"},
         2,
         "--tempo 100: trigger does not take it (the tempo moves only a synced delay"},
        {"block", {"trigger", in, "--block", "64"}, 2, "--block 64: trigger does not take it"},
        {"bypass", {"trigger", in, "--bypass"}, 2, "--bypass: trigger does not take it"},
        {"tail", {"trigger", in, "--tail", "2"}, 2, "--tail 2: trigger does not take it"},
        {"automation",
         {"trigger", in, "--automate", "threshold@1=0.5"},
         2,
         "--automate threshold@1=0.5: trigger does not take it"},
        {"an option no command has",
         {"trigger", in, "--loud", "3"},
         2,
         "arguments not expected: --loud 3"},
    });
}

} // namespace

namespace {

// The colour of pixel (x, y) of a PNG, 0xRRGGBB.
uint32_t pngPixel(const std::string& file, int x, int y) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(file.c_str());
    EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS) << file;
    uint32_t p = 0;
    std::memcpy(
        &p, cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image) + 4 * x,
        4);
    cairo_surface_destroy(image);
    return p & 0xffffff;
}

TEST_F(TriggerCommand, TheEditorShowsTheTriggerAtAMomentOfAFile) {
    // Quiet for a second, loud for the next, quiet again.
    Planar input(1, std::vector<float>(3 * kTraceRate, 0.05f));
    for (size_t i = 0; i < input[0].size(); ++i)
        input[0][i] *= i % 2 ? -1.0f : 1.0f;
    for (size_t i = kTraceRate; i < 2 * kTraceRate; ++i)
        input[0][i] *= 16.0f; // 0.8
    writeAudio("in.wav", input, kTraceRate);
    const std::vector<std::string> trigger = {"--set",         "direction=1", "--set",
                                              "threshold=0.5", "--set",       "tresh.length=0.001"};
    for (const char* at : {"0.5", "1.5", "2.9"}) {
        std::vector<std::string> args = {
            "editor", path(std::string("at") + at + ".png"), "--input", path("in.wav"), "--at", at};
        args.insert(args.end(), trigger.begin(), trigger.end());
        const CommandResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The lamp's centre: dark in the quiet, glowing in the loud part; dark again 0.9 s of the
    // file after the trigger closed, however quickly the file rendered.
    EXPECT_LT(pngPixel(path("at0.5.png"), 314, 98) >> 16, 0x80u);
    EXPECT_GT(pngPixel(path("at1.5.png"), 314, 98) >> 16, 0xc0u);
    EXPECT_LT(pngPixel(path("at2.9.png"), 314, 98) >> 16, 0x80u);
    // The level meter: at 0.8 its bar reaches row 116 - 92 of the meter, at 0.05 row 116 - 5;
    // it shows the level of the moment, not the loudest before it.
    for (const auto& [file, y, lit] :
         {std::tuple{"at1.5.png", 81 + 30, true}, std::tuple{"at0.5.png", 81 + 30, false},
          std::tuple{"at0.5.png", 81 + 114, true}, std::tuple{"at2.9.png", 81 + 30, false},
          std::tuple{"at2.9.png", 81 + 114, true}})
        EXPECT_EQ(pngPixel(path(file), 274, y) == 0x15171b, !lit) << file << " row " << y;

    // With the same file as the key of a quiet input, the lamp glows where the key is loud
    // while the trigger listens to it, and not while it listens to the input.
    writeAudio("quiet.wav", Planar(1, std::vector<float>(3 * kTraceRate, 0.05f)), kTraceRate);
    for (const bool listensToKey : {true, false}) {
        std::vector<std::string> args = {"editor", path("keyed.png"), "--input", path("quiet.wav"),
                                         "--key",  path("in.wav"),    "--at",    "1.5"};
        args.insert(args.end(), trigger.begin(), trigger.end());
        if (listensToKey) args.insert(args.end(), {"--set", "listen=key"});
        const CommandResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(pngPixel(path("keyed.png"), 314, 98) >> 16 > 0xc0u, listensToKey);
        EXPECT_EQ(r.err.find("listen is input") != std::string::npos, !listensToKey) << r.err;
    }

    const struct {
        std::vector<std::string> args;
        std::string says;
    } refused[] = {
        {{"editor", path("x.png"), "--at", "1"}, "--at: give the --input file"},
        {{"editor", path("x.png"), "--input", path("in.wav"), "--at", "3.5"},
         "--at: past the end of"},
        {{"editor", path("x.png"), "--input", path("in.wav"), "--at", "-1"}, "--at: a time"},
    };
    for (const auto& c : refused) {
        const CommandResult r = run(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(path("x.png")));
    }
}

} // namespace
