// The preset library that comes with the command: each preset does what its description says
// on a signal that shows it (speech with pauses, a drum loop, a click, tones), rendered by
// name as a user would, and the library is listed, found by name and refused when damaged.
#include "CommandTestSupport.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Noise the same on every run.
class Noise {
public:
    float next() {
        state = (1103515245u * state + 12345u) & 0x7FFFFFFFu;
        return float(double(state) / 1073741824.0 - 1.0);
    }

private:
    uint32_t state = 12345;
};

// Which samples a measurement takes: 0 none, else the class the signal gives them.
using Classes = std::vector<int>;

struct Signal {
    std::vector<float> samples;
    Classes classes;
    std::vector<float> key; // for the key input (--key), when not empty
};

double energy(const std::vector<float>& x, const Classes* classes = nullptr, int which = 0) {
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (!classes || (*classes)[i] == which) {
            sum += double(x[i]) * x[i];
            ++count;
        }
    return count ? sum / double(count) : 0.0;
}

double decibels(double a, double b) {
    return 10.0 * std::log10(std::max(a, 1e-30) / std::max(b, 1e-30));
}

// Speech-like phrases (three voiced syllables of 150 ms, harmonics of 120 to 180 Hz, 50 ms
// between them) with 600 ms pauses, over room noise at about -50 dBFS. Class 1: speech and the
// gaps inside phrases; class 2: pauses, from 120 ms in (the echo's hold is 100 ms).
Signal speech(int rate) {
    Noise noise;
    Signal s;
    const auto add = [&s](float v, int c) {
        s.samples.push_back(v);
        s.classes.push_back(c);
    };
    const auto pause = [&](int frames) {
        for (int i = 0; i < frames; ++i)
            add(0.003f * noise.next(), i > int(0.12 * rate) ? 2 : 0);
    };
    pause(int(0.3 * rate));
    for (int phrase = 0; phrase < 4; ++phrase) {
        for (int syllable = 0; syllable < 3; ++syllable) {
            const int n = int(0.15 * rate);
            const double f0 = 120 + 20 * syllable + 10 * phrase;
            for (int i = 0; i < n; ++i) {
                const double envelope = std::pow(std::sin(M_PI * i / n), 2);
                double voiced = 0;
                for (int k = 1; k <= 5; ++k)
                    voiced += std::sin(2 * M_PI * f0 * k * i / rate) / k;
                add(float(0.35 * envelope * voiced) + 0.003f * noise.next(), 1);
            }
            for (int i = 0; i < int(0.05 * rate); ++i)
                add(0.003f * noise.next(), 1);
        }
        pause(int(0.6 * rate));
    }
    return s;
}

// Two bars at 120 BPM: kicks (a 120 → 50 Hz sweep, 0.9) on 1 and 3, snares (noise and 200 Hz,
// 0.6) on 2 and 4, quiet hats (differenced noise, 0.12) on every eighth. Class 1: the first
// 100 ms of each kick or snare; class 2: the hats alone, 250 to 500 ms after each beat.
Signal drumLoop(int rate) {
    Noise noise;
    const int beat = rate / 2;
    Signal s{std::vector<float>(size_t(8 * beat), 0.0f), Classes(size_t(8 * beat), 0), {}};
    for (int b = 0; b < 8; ++b) {
        const size_t at = size_t(b * beat);
        if (b % 2 == 0) {
            double phase = 0;
            for (int i = 0; i < int(0.25 * rate); ++i) {
                phase += 2 * M_PI * (50 + 70 * std::exp(-i / (0.03 * rate))) / rate;
                s.samples[at + size_t(i)] +=
                    float(0.9 * std::exp(-i / (0.08 * rate)) * std::sin(phase));
            }
        } else {
            for (int i = 0; i < int(0.2 * rate); ++i)
                s.samples[at + size_t(i)] +=
                    float(0.6 * std::exp(-i / (0.05 * rate)) *
                          (0.6 * noise.next() + 0.4 * std::sin(2 * M_PI * 200 * i / rate)));
        }
        for (int hat = 0; hat < 2; ++hat) {
            float previous = 0;
            for (int i = 0; i < int(0.04 * rate); ++i) {
                const float x = noise.next();
                s.samples[at + size_t(hat * beat / 2 + i)] +=
                    float(0.12 * std::exp(-i / (0.01 * rate))) * (x - previous);
                previous = x;
            }
        }
        for (int i = 0; i < beat; ++i)
            s.classes[at + size_t(i)] = i < int(0.1 * rate) ? 1 : i > int(0.25 * rate) ? 2 : 0;
    }
    return s;
}

// A 220 Hz tone, loud (0.6) and soft (0.1) a second each, twice. Class 1 loud, 2 soft, past
// the first 50 ms of each second.
Signal loudAndSoft(int rate) {
    Signal s;
    for (int second = 0; second < 4; ++second)
        for (int i = 0; i < rate; ++i) {
            const bool loud = second % 2 == 0;
            s.samples.push_back(float((loud ? 0.6 : 0.1) * std::sin(2 * M_PI * 220 * i / rate)));
            s.classes.push_back(i < int(0.05 * rate) ? 0 : loud ? 1 : 2);
        }
    return s;
}

// A second of a 330 Hz tone, half a second of noise at about -60 dBFS, then 1.5 s of digital
// silence. Class 1 the music, 2 the silence.
Signal musicThenSilence(int rate) {
    Noise noise;
    Signal s;
    for (int i = 0; i < rate; ++i)
        s.samples.push_back(float(0.5 * std::sin(2 * M_PI * 330 * i / rate)));
    for (int i = 0; i < rate / 2; ++i)
        s.samples.push_back(0.001f * noise.next());
    s.classes.assign(s.samples.size(), 1);
    s.samples.resize(s.samples.size() + size_t(3 * rate / 2), 0.0f);
    s.classes.resize(s.samples.size(), 2);
    return s;
}

// One click at frame 1000 in a second of silence.
Signal click(int rate) {
    Signal s{std::vector<float>(rate, 0.0f), Classes(rate, 0), {}};
    s.samples[1000] = 0.8f;
    return s;
}

// 200 ms of noise, then silence to one second. Class 2 from 300 ms on.
Signal burst(int rate) {
    Noise noise;
    Signal s{std::vector<float>(rate, 0.0f), Classes(rate, 0), {}};
    for (int i = 0; i < rate / 5; ++i)
        s.samples[size_t(i)] = 0.5f * noise.next();
    for (int i = int(0.3 * rate); i < rate; ++i)
        s.classes[size_t(i)] = 2;
    return s;
}

// A guitar-like line: four short plucks 400 ms apart (196 Hz and its harmonics, gone within
// about 100 ms), then a note held for 1.5 s, twice. Class 1 the plucks but the first of each
// four (the trigger may still close behind a held note), 2 the held notes from 500 ms in.
Signal plucksAndHeldNotes(int rate) {
    Signal s;
    const auto note = [&](double seconds, double decay, double level, int from, int c) {
        const int n = int(seconds * rate);
        for (int i = 0; i < n; ++i) {
            double v = 0;
            for (int k = 1; k <= 4; ++k)
                v += std::sin(2 * M_PI * 196 * k * i / rate) / (k * k);
            s.samples.push_back(float(level * std::exp(-i / (decay * rate)) * v));
            s.classes.push_back(i >= int(from * 0.001 * rate) ? c : 0);
        }
    };
    for (int round = 0; round < 2; ++round) {
        for (int pluck = 0; pluck < 4; ++pluck)
            note(0.4, 0.02, 0.5, 0, pluck ? 1 : 0);
        note(1.5, 4.0, 0.3, 500, 2);
    }
    return s;
}

// A held chord (220, 277 and 330 Hz, 0.15 each) of frames frames: the music a keyed preset
// echoes.
std::vector<float> chord(int rate, size_t frames) {
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        for (const double f : {220.0, 277.0, 330.0})
            x[i] += float(0.15 * std::sin(2 * M_PI * f * double(i) / rate));
    return x;
}

// The chord, keyed by the speech above: classes are the speech's (1 speech, 2 its pauses),
// but the first 40 ms of each phrase, in which the trigger has yet to hear the voice rise.
Signal chordKeyedBySpeech(int rate) {
    Signal voice = speech(rate);
    Classes classes = voice.classes;
    for (size_t i = 1; i < classes.size(); ++i)
        if (voice.classes[i] == 1 && voice.classes[i - 1] != 1)
            for (size_t j = i; j < std::min(classes.size(), i + size_t(0.04 * rate)); ++j)
                classes[j] = 0;
    return {chord(rate, voice.samples.size()), classes, voice.samples};
}

// The chord, keyed by four kicks a second apart (the drum loop's kicks alone). Class 1: the
// first 100 ms after each kick; class 2: 400 to 900 ms after it.
Signal chordKeyedByKicks(int rate) {
    const Signal drums = drumLoop(rate);
    Signal s{chord(rate, drums.samples.size()), Classes(drums.samples.size(), 0),
             std::vector<float>(drums.samples.size(), 0.0f)};
    for (size_t kick = 0; kick < 4; ++kick) {
        const size_t at = kick * size_t(rate);
        for (size_t i = 0; i < size_t(rate); ++i) {
            if (i < size_t(0.25 * rate)) s.key[at + i] = drums.samples[at + i];
            s.classes[at + i] = i < size_t(0.1 * rate)                              ? 1
                                : i >= size_t(0.4 * rate) && i < size_t(0.9 * rate) ? 2
                                                                                    : 0;
        }
    }
    return s;
}

// Two cascaded one-pole low-passes (about 55 Hz: the kick's band), and a double difference
// (the hats' band).
std::vector<float> lowBand(const std::vector<float>& x) {
    std::vector<float> y(x.size());
    float a = 0, b = 0;
    for (int pass = 0; pass < 2; ++pass) {
        a = b = 0;
        const std::vector<float>& in = pass ? y : x;
        for (size_t i = 0; i < x.size(); ++i) {
            a += 0.012f * (in[i] - a);
            b += 0.012f * (a - b);
            y[i] = b;
        }
    }
    return y;
}
std::vector<float> highBand(const std::vector<float>& x) {
    std::vector<float> y(x.size());
    for (size_t i = 2; i < x.size(); ++i)
        y[i] = x[i] - 2 * x[i - 1] + x[i - 2];
    return y;
}

// What the effect adds, given that the dry signal drops by the wet value while the trigger
// holds (open) or stays whole (closed).
std::vector<float> added(const std::vector<float>& in, const std::vector<float>& out, float dry) {
    std::vector<float> e(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        e[i] = out[i] - dry * in[i];
    return e;
}

// The largest change the effect made to the samples of one class, in -dBFS (1000: none).
double untouched(const std::vector<float>& in, const std::vector<float>& out,
                 const Classes& classes, int which) {
    float largest = 0;
    for (size_t i = 0; i < in.size(); ++i)
        if (classes[i] == which) largest = std::max(largest, std::fabs(out[i] - in[i]));
    return largest > 0 ? -20 * std::log10(largest) : 1000.0;
}

// Where the trigger held: start and end frame (end exclusive), as `quillfen trigger` lists them.
using Spans = std::vector<std::pair<size_t, size_t>>;

struct Measure {
    const std::vector<float>& in;
    const Planar& out;
    const Classes& classes;
    float wet;
    int rate;
    const Spans& spans;
};

// What a ducking preset adds where it should hold (class open, the dry lowered by the wet)
// over what it adds where it should not (class closed), in dB.
double echoOpenOverClosed(const Measure& m, int open = 2, int closed = 1) {
    return decibels(energy(added(m.in, m.out[0], 1 - m.wet), &m.classes, open),
                    energy(added(m.in, m.out[0], 1), &m.classes, closed));
}

struct Claim {
    const char* preset;
    Signal (*signal)(int rate);
    size_t outChannels;
    const char* what;
    double atLeast;
    std::function<double(const Measure&)> measure;
    double atMost = HUGE_VAL;
};

const Claim kClaims[] = {
    {"Pause Echoes", speech, 1, "echo in the pauses over echo during speech, dB", 20,
     [](const Measure& m) { return echoOpenOverClosed(m); }},
    {"Pause Echoes", speech, 1, "echo in the pauses over the room noise, dB", 20,
     [](const Measure& m) {
         return decibels(energy(added(m.in, m.out[0], 1 - m.wet), &m.classes, 2),
                         energy(m.in, &m.classes, 2));
     }},
    {"Kick-Free Echo", drumLoop, 1, "kick band kept down in the echo against the hats, dB", 20,
     [](const Measure& m) {
         const auto echo = added(m.in, m.out[0], 1 - m.wet);
         return decibels(energy(highBand(echo)), energy(highBand(m.in))) -
                decibels(energy(lowBand(echo)), energy(lowBand(m.in)));
     }},
    {"Dark Wash", drumLoop, 1, "highs kept down in the echo against the lows, dB", 40,
     [](const Measure& m) {
         const auto echo = added(m.in, m.out[0], 1 - m.wet);
         return decibels(energy(lowBand(echo)), energy(lowBand(m.in))) -
                decibels(energy(highBand(echo)), energy(highBand(m.in)));
     }},
    {"Kick Stutter", drumLoop, 1, "share of each kick's first 100 ms that is changed, %", 25,
     [](const Measure& m) {
         // The least of the four kicks (beats 1 and 3): every kick opens the trigger.
         double least = 100;
         const size_t beat = size_t(m.rate / 2);
         for (size_t b = 0; b < 8; b += 2) {
             size_t changed = 0, all = 0;
             for (size_t i = b * beat; i < (b + 1) * beat; ++i)
                 if (m.classes[i] == 1) {
                     changed += std::fabs(m.out[0][i] - m.in[i]) > 1e-3f;
                     ++all;
                 }
             least = std::min(least, 100.0 * double(changed) / double(all));
         }
         return least;
     }},
    {"Kick Stutter", drumLoop, 1, "hats alone pass untouched (largest change, -dBFS)", 100,
     [](const Measure& m) { return untouched(m.in, m.out[0], m.classes, 2); }},
    {"Slapback", click, 1, "second repeat under the first, dB", 15,
     [](const Measure& m) {
         const auto peakNear = [&](size_t at) {
             float peak = 0;
             size_t where = 0;
             for (size_t i = at - 20; i < at + 200; ++i)
                 if (std::fabs(m.out[0][i]) > peak) {
                     peak = std::fabs(m.out[0][i]);
                     where = i;
                 }
             return std::make_pair(peak, where);
         };
         const size_t delay = size_t(0.09 * m.rate + 0.5);
         const auto first = peakNear(1000 + delay), second = peakNear(1000 + 2 * delay);
         // The first echo arrives 90 ms after the click (the filter spreads it by a few frames).
         if (first.second < 1000 + delay || first.second > 1000 + delay + 20) return 0.0;
         return decibels(double(first.first) * first.first, double(second.first) * second.first);
     }},
    {"Soft-Only Echo", loudAndSoft, 1, "echo in the soft passages over the loud ones, dB", 40,
     [](const Measure& m) { return echoOpenOverClosed(m); }},
    {"Echo Right", burst, 2, "echo on the right over the left, dB", 15,
     [](const Measure& m) {
         return decibels(energy(m.out[1], &m.classes, 2), energy(m.out[0], &m.classes, 2));
     }},
    {"Coda", musicThenSilence, 1, "music untouched (largest change, -dBFS)", 100,
     [](const Measure& m) { return untouched(m.in, m.out[0], m.classes, 1); }},
    {"Coda", musicThenSilence, 1, "tail in the silence against the music, dB", -20,
     [](const Measure& m) {
         return decibels(energy(m.out[0], &m.classes, 2), energy(m.in, &m.classes, 1));
     }},
    // The presets that listen to the level. Each opens as often as its description says.
    {"Phrase Tails", speech, 1, "openings: the start and the end of each of 4 phrases", 5,
     [](const Measure& m) { return double(m.spans.size()); }, 5},
    {"Phrase Tails", speech, 1, "echo in the pauses over echo during speech, dB", 20,
     [](const Measure& m) {
         const auto echo = added(m.in, m.out[0], 1);
         return decibels(energy(echo, &m.classes, 2), energy(echo, &m.classes, 1));
     }},
    {"Hit Echo", drumLoop, 1, "openings: one per kick or snare, 8 in two bars", 8,
     [](const Measure& m) { return double(m.spans.size()); }, 8},
    {"Hit Echo", drumLoop, 1, "hats alone pass untouched (largest change, -dBFS)", 100,
     [](const Measure& m) { return untouched(m.in, m.out[0], m.classes, 2); }},
    {"Held Notes", plucksAndHeldNotes, 1, "openings: one per held note, none for plucks", 2,
     [](const Measure& m) { return double(m.spans.size()); }, 2},
    {"Held Notes", plucksAndHeldNotes, 1, "echo on the held notes over the plucks, dB", 30,
     [](const Measure& m) { return echoOpenOverClosed(m); }},
    // In time with the song, and keyed by another track.
    {"Dotted Eighth", click, 1, "first echo behind the click, ms (1/8d at 120 BPM: 375)", 374.98,
     [](const Measure& m) {
         size_t where = 1001;
         for (size_t i = 1001; i < m.in.size(); ++i)
             if (std::fabs(m.out[0][i]) > std::fabs(m.out[0][where])) where = i;
         return 1000.0 * double(where - 1000) / m.rate;
     },
     375.02},
    {"Vocal Gaps", chordKeyedBySpeech, 1, "openings: the start and the end of each of 4 phrases", 5,
     [](const Measure& m) { return double(m.spans.size()); }, 5},
    {"Vocal Gaps", chordKeyedBySpeech, 1,
     "music's echo in the key's pauses over under its voice (from 40 ms in), dB", 20,
     [](const Measure& m) {
         const auto echo = added(m.in, m.out[0], 1);
         return decibels(energy(echo, &m.classes, 2), energy(echo, &m.classes, 1));
     }},
    {"Kick Pad", chordKeyedByKicks, 1, "openings: one per kick on the key, 4", 4,
     [](const Measure& m) { return double(m.spans.size()); }, 4},
    {"Kick Pad", chordKeyedByKicks, 1, "pad's echo after each kick over between kicks, dB", 30,
     [](const Measure& m) { return echoOpenOverClosed(m, 1, 2); }},
    {"Quiet Swell", loudAndSoft, 1, "echo in the soft passages over the loud ones, dB", 40,
     [](const Measure& m) {
         const auto echo = added(m.in, m.out[0], 1);
         return decibels(energy(echo, &m.classes, 2), energy(echo, &m.classes, 1));
     }},
    {"Quiet Swell", loudAndSoft, 1, "no click: the echo's largest step under its peak, dB", 20,
     [](const Measure& m) {
         const auto echo = added(m.in, m.out[0], 1);
         float step = 0, peak = 0;
         for (size_t i = 1; i < echo.size(); ++i) {
             step = std::max(step, std::fabs(echo[i] - echo[i - 1]));
             peak = std::max(peak, std::fabs(echo[i]));
         }
         return decibels(double(peak) * peak, double(step) * step);
     }},
};

TEST_F(CommandLine, EachLibraryPresetDoesWhatItSays) {
    CommandResult r = run({"preset", "list", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto library = nlohmann::json::parse(r.out);
    ASSERT_GE(library.size(), 8u);
    std::set<std::string> claimed;
    for (const Claim& c : kClaims)
        claimed.insert(c.preset);
    for (const auto& p : library) {
        EXPECT_TRUE(claimed.count(p["name"].get<std::string>())) << p["name"] << " has no claim";
        EXPECT_FALSE(p["description"].get<std::string>().empty());
    }

    // At two rates: lengths of presets that name a time are in seconds, so that their claims
    // hold at any rate.
    for (const int rate : {44100, 48000}) {
        if (kSanitized && rate != 44100) break;
        struct Run {
            Planar out;
            Spans spans;
        };
        std::map<std::string, Run> runs;
        for (const Claim& c : kClaims) {
            SCOPED_TRACE(std::string(c.preset) + " at " + std::to_string(rate) + " Hz: " + c.what);
            const Signal signal = c.signal(rate);
            const std::string key = std::string(c.preset) + std::to_string(c.outChannels);
            if (!runs.count(key)) {
                writeAudio("in.wav", {signal.samples}, rate);
                std::vector<std::string> keyed;
                if (!signal.key.empty()) {
                    writeAudio("key.wav", {signal.key}, rate);
                    keyed = {"--key", path("key.wav")};
                }
                // The input's own length: the measurements classify the input's frames.
                std::vector<std::string> args{"render",
                                              path("in.wav"),
                                              path("out.wav"),
                                              "--preset",
                                              c.preset,
                                              "--channels",
                                              std::to_string(c.outChannels),
                                              "--tail",
                                              "0"};
                args.insert(args.end(), keyed.begin(), keyed.end());
                r = run(args);
                ASSERT_EQ(r.status, 0) << r.err;
                Run& done = runs[key];
                done.out = readAudio("out.wav").channels;
                args = {"trigger", path("in.wav"), "--preset", c.preset, "--spans", "-"};
                args.insert(args.end(), keyed.begin(), keyed.end());
                r = run(args);
                ASSERT_EQ(r.status, 0) << r.err;
                std::istringstream csv(r.out);
                std::string line;
                std::getline(csv, line); // the header
                size_t start = 0, end = 0;
                char comma = 0;
                while (csv >> start >> comma >> end && std::getline(csv, line))
                    done.spans.emplace_back(start, end);
            }
            r = run({"preset", "show", c.preset, "--json"});
            ASSERT_EQ(r.status, 0) << r.err;
            const float wet = nlohmann::json::parse(r.out)["parameters"][0]["value"].get<float>();
            const Run& done = runs[key];
            const double figure =
                c.measure({signal.samples, done.out, signal.classes, wet, rate, done.spans});
            std::printf("    %-16s %5d Hz  %-58s %7.1f (%g … %g)\n", c.preset, rate, c.what, figure,
                        c.atLeast, c.atMost);
            EXPECT_GE(figure, c.atLeast);
            EXPECT_LE(figure, c.atMost);
        }
    }
}

TEST_F(CommandLine, LibraryPresetsByNameEverywhere) {
    CommandResult r = run({"preset", "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Pause Echoes"), std::string::npos) << r.out;

    // By name (in any case), or by its file: the same state.
    const auto shown = [&](const std::string& preset) {
        const CommandResult s = run({"preset", "show", preset, "--json"});
        EXPECT_EQ(s.status, 0) << s.err;
        return s.status ? nlohmann::json() : nlohmann::json::parse(s.out)["parameters"];
    };
    const auto library = nlohmann::json::parse(run({"preset", "list", "--json"}).out);
    const auto pause = std::find_if(library.begin(), library.end(),
                                    [](const auto& p) { return p["name"] == "Pause Echoes"; });
    ASSERT_NE(pause, library.end());
    EXPECT_EQ(shown("pause echoes"), shown((*pause)["file"].get<std::string>()));
    EXPECT_EQ(shown("Pause Echoes")[10]["display"], "down");
    EXPECT_EQ(shown("Pause Echoes")[9]["display"], "100 ms (4410 samples)");

    writeAudio("in.wav", testSignal(2000, 2), 44100);
    r = run({"render", path("in.wav"), path("a.wav"), "--preset", "Slapback"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"render", path("in.wav"), path("b.wav"), "--preset", (*pause)["file"]});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readAudio("a.wav").channels, readAudio("b.wav").channels);

    // A name the library does not hold: one line listing the names, a usage error.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"render", path("in.wav"), path("c.wav"), "--preset", "Loud"},
          std::vector<std::string>{"preset", "show", "Loud"}}) {
        r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("no preset file or library preset is called 'Loud' (the library: "
                             "Coda, Dark Wash"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    }
    EXPECT_FALSE(fs::exists(path("c.wav")));
}

TEST_F(CommandLine, LibraryWithDamagedEntriesAndAwkwardNames) {
    // A copy of the command with a library of its own beside it.
    const fs::path command = fs::path(QUILLFEN_COMMAND);
    fs::create_directory(path("bin"));
    fs::copy_file(command, path("bin/quillfen"));
    for (const auto& entry : fs::directory_iterator(command.parent_path()))
        if (entry.path().extension() == ".so")
            fs::copy_file(entry.path(), path("bin") / entry.path().filename());
    fs::copy(command.parent_path() / "presets", path("bin/presets"), fs::copy_options::recursive);
    const std::string copy = path("bin/quillfen");
    ASSERT_EQ(runProgram(copy, {"preset", "list"}).status, 0);

    // Names a file could not have, and two that differ only in case, each with its own wet.
    const struct {
        const char* file;
        const char* name;
        const char* wet;
    } named[] = {
        {"slash", "Echo/Left", "0.11"}, {"twin1", "Twin", "0.22"}, {"twin2", "twin", "0.33"}};
    for (const auto& n : named)
        ASSERT_EQ(
            run({"preset", "save", path(std::string("bin/presets/") + n.file + ".aupreset"),
                 "--name", n.name, "--description", "a test", "--set", std::string("wet=") + n.wet})
                .status,
            0);
    // Damaged entries: cut short, no description, and a FIFO (which must not hang a reader).
    writeText("bin/presets/broken.aupreset", "<?xml version=\"1.0\"?><plist><dict><key>");
    writeText("bin/presets/nodescription.aupreset",
              readText("bin/presets/coda.aupreset")
                  .replace(readText("bin/presets/coda.aupreset").find("<key>description</key>"), 22,
                           "<key>other</key>"));
    ASSERT_EQ(mkfifo(path("bin/presets/fifo.aupreset").c_str(), 0600), 0);
    const std::vector<std::string> damaged = {
        "broken.aupreset: not a property list",
        "nodescription.aupreset: a library preset needs a \"name\" and a \"description\"",
        "fifo.aupreset: not a file"};

    // The list goes on without them, and says which were left out.
    const CommandResult list = runProgram(copy, {"preset", "list"});
    ASSERT_EQ(list.status, 0) << list.err;
    for (const char* name : {"Coda", "Echo/Left", "Twin", "twin"})
        EXPECT_NE(list.out.find(name), std::string::npos) << list.out;
    for (const std::string& says : damaged)
        EXPECT_NE(list.err.find(says), std::string::npos) << list.err;
    EXPECT_EQ(std::count(list.err.begin(), list.err.end(), '\n'), long(damaged.size())) << list.err;

    // Every name reaches its own preset; a name that differs from two only in case is refused.
    writeAudio("in.wav", testSignal(1000, 2), 44100);
    const auto wetOf = [&](const std::string& name) {
        const CommandResult r =
            runProgram(copy, {"preset", "show", "--json", name, "--bundle", QUILLFEN_TEST_BUNDLE});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_NE(r.err.find("fifo.aupreset: not a file"), std::string::npos) << r.err;
        return r.status ? -1.0
                        : nlohmann::json::parse(r.out)["parameters"][0]["value"].get<double>();
    };
    EXPECT_NEAR(wetOf("Echo/Left"), 0.11, 1e-6);
    EXPECT_NEAR(wetOf("Twin"), 0.22, 1e-6);
    EXPECT_NEAR(wetOf("twin"), 0.33, 1e-6);
    const CommandResult render =
        runProgram(copy, {"render", path("in.wav"), path("out.wav"), "--preset", "coda", "--bundle",
                          QUILLFEN_TEST_BUNDLE});
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_TRUE(fs::exists(path("out.wav")));
    fs::remove(path("out.wav"));
    for (const char* name : {"broken", "nodescription", "fifo"})
        fs::remove(path(std::string("bin/presets/") + name + ".aupreset"));
    quillfen::test::expectRefusals(
        [&](const std::vector<std::string>& args) { return runProgram(copy, args); }, folder,
        {{"a name two presets share but for case",
          {"render", path("in.wav"), path("out.wav"), "--preset", "TWIN", "--bundle",
           QUILLFEN_TEST_BUNDLE},
          2,
          "--preset TWIN: 'TWIN' could be 'Twin' and 'twin' of the library (names differ only in "
          "case): write one as it is"}});
}

} // namespace
