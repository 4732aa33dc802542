// The quillfen command, run from outside on small files made here: what it renders, the
// files and messages it writes, and its exit statuses.
#include "CommandTestSupport.h"
#include "host/PluginBundle.h"

#include <cairo.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using Reference = ReferenceEffect;

namespace {

// Sample rate in Hz for most inputs here; frame counts derived from seconds below (2400 frames for
// 0.05 s, 16800 frames as 0.35 s) depend on it.
constexpr int kRate = 48000;

// The --set arguments for a reference's values, by the names the effect gives them.
std::vector<std::string> setArguments(const Reference& r) {
    // Names in parameter index order: names[i] names r.value[i], so the array needs at least
    // kNumClassicParams entries.
    static const char* const names[] = {"wet",           "delay-pan",    "delay-len",   "delay-fb",
                                        "filter-cutoff", "filter-reso",  "filter-type", "outvol",
                                        "threshold",     "tresh.length", "direction"};
    std::vector<std::string> args;
    for (int i = 0; i < kNumClassicParams; ++i) {
        args.push_back("--set");
        // std::to_string prints a float with six decimals, so 0.001f goes out as
        // "tresh.length=0.001000".
        args.push_back(std::string(names[i]) + "=" + std::to_string(r.value[size_t(i)]));
    }
    return args;
}

// Settings under which the trigger opens and closes on testSignal() and every stage sounds.
Reference triggeredSettings(bool highPassDown) {
    Reference r;
    // Eleven values in the order of the names above: wet 0.8, delay-pan 0.3, delay-len 0.01,
    // delay-fb 0.6 and so on up to direction 1.0; filter-type 0 and direction 1 are the case the
    // traces call "LP, up".
    r.value = {0.8f, 0.3f, 0.01f, 0.6f, 0.3f, 0.5f, 0.0f, 0.9f, 0.3f, 0.001f, 1.0f};
    // The other case flips the filter type to 1 and the direction to 0 ("HP, down") and lowers the
    // threshold to 0.1, so the trigger still opens and closes with the flipped direction.
    if (highPassDown) {
        r.value[Reference::kFilterType] = 1.0f;
        r.value[Reference::kDirection] = 0.0f;
        r.value[Reference::kThreshold] = 0.1f;
    }
    return r;
}

// Takes a by value so a braced list can be passed straight in and returned with b appended; it
// joins fixed arguments with generated --set or --automate lists.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// True only for text whose single newline is its last character: "done\n" passes, "a\nb\n" fails
// because the first newline is at 1, not 3, and "" fails.
bool isOneLine(const std::string& text) {
    return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

// Each case renders the same stereo input through the command and through the reference model,
// which must agree sample for sample for every block size.
TEST_F(CommandLine, StereoRenderMatchesTheAlgorithm) {
    const Planar input = testSignal(4000, 2);
    writeAudio("in.wav", input, kRate);
    const struct {
        bool highPassDown;
        const char* block;
    } cases[] = {{false, "256"}, {false, "1"}, {false, "700"}, {true, "512"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.highPassDown ? "HP, down" : "LP, up") + ", block " + c.block);
        Reference reference = triggeredSettings(c.highPassDown);
        const auto args = setArguments(reference);
        // --tail 0 keeps the render exactly the input's 4000 frames, the length the reference
        // produces.
        const Planar expected = reference.process(input, 2);
        const CommandResult r = run(concat(
            {"render", path("in.wav"), path("out.wav"), "--block", c.block, "--tail", "0"}, args));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, ""); // no progress bar: standard error is not a terminal
        const AudioFile out = readAudio("out.wav");
        EXPECT_EQ(out.sampleRate, kRate);
        // With no --format and a .wav name, the output is 32-bit float WAV at the input's rate.
        EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_TRUE(samplesMatch(out.channels, expected));
    }
}

// Mono input renders either to mono or, with --channels 2, to stereo, and in both cases matches
// the reference.
TEST_F(CommandLine, MonoRendersOneToOneAndOneToTwo) {
    const Planar input = testSignal(3000, 1);
    writeAudio("mono.wav", input, 44100);
    for (size_t outChannels : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(outChannels) + " output channels");
        Reference reference = triggeredSettings(false);
        const Planar expected = reference.process(input, outChannels);
        std::vector<std::string> args = {"render", path("mono.wav"), path("out.wav"), "--tail",
                                         "0"};
        if (outChannels == 2) args.insert(args.end(), {"--channels", "2"});
        // The arguments come from a fresh set of the same values, not from the reference that has
        // just processed.
        const CommandResult r = run(concat(args, setArguments(triggeredSettings(false))));
        ASSERT_EQ(r.status, 0) << r.err;
        // The command reports its channel mapping on standard output, as "1 → 1" or "1 → 2".
        EXPECT_NE(r.out.find("1 → " + std::to_string(outChannels)), std::string::npos) << r.out;
        EXPECT_TRUE(samplesMatch(readAudio("out.wav").channels, expected));
    }
}

// Two automation events fall in the middle of blocks; the render must change exactly at their
// frames.
TEST_F(CommandLine, AutomationChangesTheSoundAtItsFrame) {
    // At 8000 Hz, 0.01 s is frame 80 and 0.0125 s frame 100: inside the second and third
    // 64-frame blocks, so the events fall mid-render.
    const Planar input = testSignal(600, 1);
    writeAudio("in.wav", input, 8000);
    // Default values apart from these three; wet 0 keeps the output dry until the automation sets
    // it to 1.
    Reference reference;
    reference.value[Reference::kWet] = 0.0f;
    reference.value[Reference::kTreshLength] = 0.0f; // the trigger holds at every sample
    reference.value[Reference::kDelayLen] = 0.0005f;
    // The reference takes its changes as (frame, parameter, value) in frame order, while the
    // command line below lists the later event first, so the command must order the events by time
    // itself.
    const Planar expected =
        reference.process(input, 1, {{80, Reference::kWet, 1.0f}, {100, Reference::kOutVol, 0.5f}});
    const CommandResult r =
        run({"render", path("in.wav"), path("out.wav"), "--block", "64", "--tail", "0", "--set",
             "wet=0", "--set", "tresh.length=0", "--set", "delay-len=0.0005", "--automate",
             "outvol@0.0125=0.5", "--automate", "wet@0.01=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Planar out = readAudio("out.wav").channels;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][79], input[0][79]); // dry until the event's frame
    // From frame 80 wet is 1, so this frame must differ from the input.
    EXPECT_NE(out[0][80], input[0][80]);
    EXPECT_TRUE(samplesMatch(out, expected));
}

// Values written in dB, ms, samples and words must render exactly as the normalised numbers they
// stand for.
TEST_F(CommandLine, ValuesInUnitsRenderAsTheirNormalisedValues) {
    // At 48 kHz 50 ms is 2400 samples, a length of 2400 / 44100 of the effect's 44100.
    const Planar input = testSignal(6000, 2);
    writeAudio("in.wav", input, kRate);
    Reference reference = triggeredSettings(false);
    // A length in samples over 44100 is its normalised value: 2400 / 44100 ≈ 0.0544.
    reference.value[Reference::kDelayLen] = 2400.0f / 44100.0f;
    // -10.5 dB as amplitude: 10^(-10.5/20) ≈ 0.2985.
    reference.value[Reference::kThreshold] = float(std::pow(10.0, -10.5 / 20));
    // "2smp" is two samples, normalised the same way: 2 / 44100.
    reference.value[Reference::kTreshLength] = 2.0f / 44100.0f;
    // filter-type=HP stands for 1; direction=up stands for 1, which triggeredSettings already
    // holds.
    reference.value[Reference::kFilterType] = 1.0f;
    const Planar expected = reference.process(input, 2, {{2400, Reference::kWet, 0.5f}});
    // The words in units follow the plain setArguments list, and the expected sound uses them, so
    // for a parameter set twice the later --set is the one rendered.
    const CommandResult r = run(concat(
        concat({"render", path("in.wav"), path("out.wav")}, setArguments(triggeredSettings(false))),
        {"--set", "delay-len=50ms", "--set", "threshold=-10.5dB", "--set", "tresh.length=2smp",
         "--set", "filter-type=HP", "--set", "direction=up", "--automate", "wet@0.05=-6.0206dB"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(samplesMatch(readAudio("out.wav").channels, expected));
}

// A set of values means the same in any order: lengths in units are converted under the
// timing the whole set gives (for automation, the timing at the point's frame).
TEST_F(CommandLine, SettingsMeanTheSameInAnyOrder) {
    constexpr int kRate48 = 48000;
    constexpr size_t kImpulse = 10;
    // Half a second of silence at 48000 with one impulse of 0.5 at frame 10, so any echo shows as
    // the first later sample above 1e-3.
    Planar input(1, std::vector<float>(24000, 0.0f));
    input[0][kImpulse] = 0.5f;
    writeAudio("in.wav", input, kRate48);
    using Arguments = std::vector<std::string>;
    const struct {
        const char* what;
        Arguments first, second;
        size_t lag; // of the echo, frames; 0: none asked for
    } cases[] = {
        {"delay-len in ms", {"--set", "delay-len=250ms"}, {"--set", "timing=seconds"}, 12000},
        {"automation at one time",
         {"--automate", "delay-len@0=250ms"},
         {"--automate", "timing@0=seconds"},
         12000},
        {"tresh.length above 918.75 ms",
         {"--set", "tresh.length=950ms"},
         {"--set", "timing=seconds"},
         0},
    };
    // In the third case 950 ms exceeds 918.75 ms, the longest length at 48000 Hz by the refusal
    // tests, so both orders can succeed only if timing=seconds is applied to the whole set,
    // wherever it is written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string rendered[2];
        // Each case renders with its two argument groups in both orders; the two files must come
        // out byte for byte the same.
        for (const bool swapped : {false, true}) {
            // Full wet, no feedback and tresh.length 0 leave a single echo of the impulse and
            // nothing else.
            Arguments args = {"render",     path("in.wav"), path("out.wav"), "--tail",
                              "0",          "--set",        "wet=1",         "--set",
                              "delay-fb=0", "--set",        "tresh.length=0"};
            const Arguments& a = swapped ? c.second : c.first;
            const Arguments& b = swapped ? c.first : c.second;
            args.insert(args.end(), a.begin(), a.end());
            args.insert(args.end(), b.begin(), b.end());
            const CommandResult r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            // readText holds the whole file as bytes, so the final comparison covers header and
            // samples; the bool index stores "as written" in 0 and "swapped" in 1.
            rendered[swapped] = readText("out.wav");
            // A lag of 0 marks the case that checks only that both orders are accepted and agree.
            if (c.lag == 0) continue;
            const std::vector<float> out = readAudio("out.wav").channels[0];
            size_t lag = 0;
            // Scans from the frame after the impulse; the first sample above 1e-3 gives the lag:
            // an echo at frame 12010 gives 12000, which is 250 ms at 48000 Hz.
            for (size_t i = kImpulse + 1; i < out.size() && !lag; ++i)
                if (std::fabs(out[i]) > 1e-3f) lag = i - kImpulse;
            EXPECT_EQ(lag, c.lag) << (swapped ? "swapped" : "as written");
        }
        EXPECT_TRUE(rendered[0] == rendered[1]) << "the two orders render differently";
    }
}

// Covers the tail, bypass, output types chosen by extension and --format, and rendering a file
// onto itself.
TEST_F(CommandLine, RenderOptionsTailBypassFormatsAndInPlace) {
    const Planar input = testSignal(2000, 2);
    writeAudio("in.wav", input, kRate);
    Reference settings = triggeredSettings(false);
    settings.value[Reference::kTreshLength] = 0.0f; // the echo rings on through the tail
    const auto args = setArguments(settings);

    // --tail 0.05 adds 0.05 × 48000 = 2400 frames after the input's 2000.
    CommandResult r =
        run(concat({"render", path("in.wav"), path("tail.wav"), "--tail", "0.05"}, args));
    ASSERT_EQ(r.status, 0) << r.err;
    // The tail is the effect run on the input and silence: the echo of its last frames.
    Planar padded = input;
    // The reference gets the input followed by 2400 zero frames, the same 4400 frames the command
    // renders.
    for (auto& channel : padded)
        channel.resize(2000 + 2400, 0.0f);
    const Planar tail = readAudio("tail.wav").channels;
    EXPECT_TRUE(samplesMatch(tail, Reference(settings).process(padded, 2)));
    // Frame 2441 is one line length past the input's end (delay-len 0.01 against 44100 is 441
    // samples); with feedback 0.6 the echo still sounds there.
    EXPECT_NE(tail[0][2000 + 441], 0.0f);

    // --bypass must pass the input through unchanged, sample for sample.
    r = run(concat({"render", path("in.wav"), path("bypassed.wav"), "--bypass"}, args));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAudio("bypassed.wav").channels, input);

    // The container comes from the extension and --format picks the sample encoding; a name with
    // no extension is written as WAV.
    const struct {
        const char* name;
        const char* format;
        int expected;
    } types[] = {{"out.flac", "pcm16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                 {"out.aiff", "pcm24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
                 {"out", "float", SF_FORMAT_WAV | SF_FORMAT_FLOAT}};
    for (const auto& t : types) {
        // No --set here: only the file type and encoding are checked.
        r = run({"render", path("in.wav"), path(t.name), "--format", t.format});
        ASSERT_EQ(r.status, 0) << t.name << ": " << r.err;
        EXPECT_EQ(readAudio(t.name).format, t.expected) << t.name;
    }

    // OUT may be IN: the result is what a render into another file gives.
    r = run(concat({"render", path("in.wav"), path("copy.wav")}, args));
    ASSERT_EQ(r.status, 0) << r.err;
    // In-place render of in.wav with the same settings as the copy.wav render just made.
    r = run(concat({"render", path("in.wav"), path("in.wav")}, args));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAudio("in.wav").channels, readAudio("copy.wav").channels);
    // The in-place render really replaced the file: it no longer holds the input.
    EXPECT_NE(readAudio("in.wav").channels, input);
}

// A long render in odd blocks, with automation on both sides of the frames where the render
// thread hands its buffers over (every 16800 frames, 24 blocks of 700): sample for sample the
// effect's own processing.
TEST_F(CommandLine, LongRenderWithAutomationAcrossHandoffs) {
    // Changes go near every multiple of kHandoff below kFrames: k runs from 1 to 11, since 12 ×
    // 16800 = 201600 is past 200000.
    constexpr size_t kFrames = 200000, kHandoff = 16800;
    const Planar input = testSignal(kFrames, 2);
    writeAudio("in.wav", input, kRate);
    Reference reference = triggeredSettings(false);
    const auto args = setArguments(reference);
    std::vector<Reference::Change> changes;
    std::vector<std::string> automation;
    const std::pair<Reference::Parameter, const char*> parameters[] = {
        {Reference::kWet, "wet"},
        {Reference::kDelayFb, "delay-fb"},
        {Reference::kFilterCutoff, "filter-cutoff"},
        {Reference::kThreshold, "threshold"}};
    for (size_t k = 1; k * kHandoff < kFrames; ++k)
        for (const long offset : {-1L, 0L, 1L, 350L}) {
            const size_t frame = size_t(long(k * kHandoff) + offset);
            // The parameter rotates with k and the offset: k = 1, offset 0 picks (1 + 1) % 4 = 2,
            // filter-cutoff.
            const auto& [parameter, name] = parameters[(k + size_t(offset + 1)) % 4];
            // Values lie from 0.05 to 0.95: k = 1, offset 0 gives (7 + 1) % 10 = 8, so 0.85.
            const float value = float((k * 7 + size_t(offset + 1)) % 10) / 10.0f + 0.05f;
            changes.push_back({frame, parameter, value});
            char text[96];
            // Nine decimals keep the time exact enough to land on the intended frame at 48000 Hz:
            // frame 16800 is written as 0.350000000; %.9g carries the float value without loss.
            std::snprintf(text, sizeof text, "%s@%.9f=%.9g", name, double(frame) / kRate,
                          double(value));
            automation.insert(automation.end(), {"--automate", text});
        }
    // The reference takes changes in frame order; the stable sort keeps the build order of any
    // changes on one frame.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    const Planar expected = reference.process(input, 2, changes);
    const CommandResult r = run(concat(
        concat({"render", path("in.wav"), path("out.wav"), "--block", "700", "--tail", "0"}, args),
        automation));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(samplesMatch(readAudio("out.wav").channels, expected));
}

// A preset saved from arguments must be read back by "preset show" and applied by render in its
// place among --program and --set.
TEST_F(CommandLine, PresetSavedShownAndRendered) {
    writeAudio("in.wav", testSignal(3000, 2), kRate);
    // Program 3, three values and a name, saved to an XML property list.
    CommandResult r =
        run({"preset", "save", path("p.aupreset"), "--program", "3", "--set", "wet=0.25", "--set",
             "delay-fb=0.7", "--set", "tresh.length=0", "--name", "Mine"});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 is a starts-with test: the file must begin with the XML declaration.
    EXPECT_EQ(readText("p.aupreset").rfind("<?xml", 0), 0u);

    r = run({"preset", "show", path("p.aupreset"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto shown = nlohmann::json::parse(r.out);
    EXPECT_EQ(shown["keys"]["name"], "Mine");
    EXPECT_EQ(shown["keys"]["version"], 0);
    // The saved data holds 12 bytes plus 8 per parameter.
    EXPECT_EQ(shown["keys"]["data"]["bytes"], 12 + 8 * kNumParams);
    EXPECT_TRUE(shown["ofThisEffect"].get<bool>());
    ASSERT_EQ(shown["parameters"].size(), size_t(kNumParams));
    EXPECT_EQ(shown["parameters"][0]["name"], "wet");
    // wet is parameter 0 and delay-fb parameter 3, holding the values saved above.
    EXPECT_FLOAT_EQ(shown["parameters"][0]["value"].get<float>(), 0.25f);
    EXPECT_FLOAT_EQ(shown["parameters"][3]["value"].get<float>(), 0.7f);

    // --program, then --preset, then --set: the last word on wet is the --set.
    r = run({"render", path("in.wav"), path("a.wav"), "--program", "5", "--preset",
             path("p.aupreset"), "--set", "wet=0.6"});
    ASSERT_EQ(r.status, 0) << r.err;
    // b renders the preset's three --set values and the final wet over the defaults; a must sound
    // the same.
    r = run({"render", path("in.wav"), path("b.wav"), "--set", "wet=0.6", "--set", "delay-fb=0.7",
             "--set", "tresh.length=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    // c lacks the preset's delay-fb and tresh.length, so it must sound different from a.
    r = run({"render", path("in.wav"), path("c.wav"), "--set", "wet=0.6"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAudio("a.wav").channels, readAudio("b.wav").channels);
    EXPECT_NE(readAudio("a.wav").channels, readAudio("c.wav").channels);

    // A chunk entry changes neither what the preset shows nor how it renders: the effect
    // takes no chunks, so its parameters come from "data" all the same.
    std::string chunked = readText("p.aupreset");
    // Inserted just past the first "<dict>" (6 characters), at the start of the top-level
    // dictionary.
    chunked.insert(chunked.find("<dict>") + 6, "\n\t<key>apVSTData</key>\n\t<data>AQID</data>");
    writeText("chunk.aupreset", chunked);
    r = run({"preset", "show", path("chunk.aupreset"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["parameters"], shown["parameters"]);
    r = run({"render", path("in.wav"), path("d.wav"), "--program", "5", "--preset",
             path("chunk.aupreset"), "--set", "wet=0.6"});
    ASSERT_EQ(r.status, 0) << r.err;
    // d matches b, so the chunk entry is ignored when rendering as well as when showing.
    EXPECT_EQ(readAudio("d.wav").channels, readAudio("b.wav").channels);

    // A binary property list reads as well as XML.
    const std::string binary = std::string(QUILLFEN_TEST_DATA) + "/fixtures/binary.aupreset";
    r = run({"preset", "show", binary});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"Binary\""), std::string::npos) << r.out;
    // The text listing pads parameter names to a column; the fixture's wet is 0.125.
    EXPECT_NE(r.out.find("wet            0.125"), std::string::npos) << r.out;
}

// Saves a preset and rewrites part of its XML text.
std::string damagedPreset(const std::string& xml, const std::string& after, const std::string& open,
                          const std::string& close, const std::string& replacement) {
    // `after` finds a key, the first `open` after it starts the span and the next `close` ends it;
    // the text between is replaced. With "<key>subtype</key>", "<integer>" and "</integer>" the
    // subtype's number is swapped; all three must occur in that order.
    std::string s = xml;
    const size_t from = s.find(open, s.find(after)) + open.size();
    s.replace(from, s.find(close, from) - from, replacement);
    return s;
}

// A binary property list of levels arrays, each holding the next one twice (2^levels paths).
std::string sharedArrays(int levels) {
    // A header, then one three-byte object per level, each referring twice to object k + 1, then a
    // two-byte leaf object.
    std::string bytes = "bplist00";
    std::vector<size_t> offsets;
    for (int k = 0; k < levels; ++k) {
        // offsets[k] is where object k begins; with 63 levels the leaf begins at 8 + 63 × 3 = 197.
        offsets.push_back(bytes.size());
        bytes += {char(0xA2), char(k + 1), char(k + 1)};
    }
    offsets.push_back(bytes.size());
    bytes += {char(0x51), 'x'};
    const size_t table = bytes.size();
    // Each offset is stored in one byte, which holds while the leaf's offset 8 + 3 × levels stays
    // below 256, up to 82 levels.
    for (size_t at : offsets)
        bytes += char(at);
    // Trailer: six zero bytes, two bytes of 1, then three big-endian 64-bit numbers: the object
    // count (levels + 1), 0 and the offset table's position.
    bytes += std::string(6, '\0') + char(1) + char(1);
    for (const uint64_t v : {uint64_t(offsets.size()), uint64_t(0), uint64_t(table)})
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes += char(v >> shift);
    return bytes;
}

// Each bad input must end with the stated status and message; the last checks cover leaked
// contents and permissions.
TEST_F(CommandLine, BadInputsAreRefusedWithOneLineAndNoFileLeft) {
    writeAudio("in.wav", testSignal(1000, 2), kRate);
    // Three and four channels, which the effect does not take, and a 384000 Hz file for the Vorbis
    // case.
    writeAudio("three.wav", Planar(3, std::vector<float>(100, 0.1f)), kRate);
    writeAudio("four.wav", Planar(4, std::vector<float>(100, 0.1f)), kRate);
    writeAudio("fast.wav", Planar(1, std::vector<float>(100, 0.1f)), 384000);
    // A file of another kind named as a preset: its content is nobody's business on a terminal.
    writeText("secret.aupreset", "root:SECRET-HASH:19000:0:99999:7:::\n");
    // 63 levels give 2^63 paths through the shared arrays; the reader must stop instead of
    // expanding them.
    writeText("plist.aupreset", sharedArrays(63));
    // A WAV file with two channels and no frames, as opposed to the zero-byte empty.wav.
    writeAudio("noframes.wav", Planar(2, std::vector<float>()), kRate);
    writeText("text.wav", "not audio at all\n");
    writeText("empty.wav", "");
    writeText("notplist.aupreset", "RIFF, or anything else\n");
    fs::create_directory(path("folder"));
    // The damaged presets below are edits of this default preset, so it must be saved first.
    ASSERT_EQ(run({"preset", "save", path("good.aupreset")}).status, 0);
    const std::string xml = readText("good.aupreset");
    writeText("other.aupreset", damagedPreset(xml, "<key>subtype</key>", "<integer>", "</integer>",
                                              "1633837924")); // 'abcd'
    // The data entry replaced with a short value whose parameter block runs past its end.
    writeText("brokendata.aupreset",
              damagedPreset(xml, "<key>data</key>", "<data>", "</data>", "AAAAAAAAAAAAAAALAA=="));

    const std::string in = path("in.wav"), out = path("out.wav");
    // Each row gives a name, the arguments, the expected exit status and text the error must
    // contain; by these rows, 1 marks files that cannot be found, read, written or used, and 2
    // marks arguments the command refuses.
    expectRefusals({
        {"missing input", {"render", path("none.wav"), out}, 1, "none.wav: no such file"},
        {"input is a folder", {"render", path("folder"), out}, 1, "folder: is a folder"},
        {"not audio", {"render", path("text.wav"), out}, 1, "text.wav: not an audio file"},
        {"three channels",
         {"render", path("three.wav"), out},
         1,
         "three.wav: 3 channels: Quillfen takes mono or stereo"},
        {"four channels",
         {"trigger", path("four.wav")},
         1,
         "four.wav: 4 channels: Quillfen takes mono or stereo"},
        {"empty file", {"render", path("empty.wav"), out}, 1, "empty.wav: is empty"},
        {"no frames", {"render", path("noframes.wav"), out}, 1, "holds no audio frames"},
        {"unknown parameter",
         {"render", in, out, "--set", "dry=0.5"},
         2,
         "--set dry=0.5: no parameter is called 'dry'"},
        {"unknown automated parameter",
         {"render", in, out, "--automate", "dry@0=1"},
         2,
         "no parameter is called 'dry'"},
        {"a parameter's name misspelt, with units",
         {"render", in, out, "--set", "delay-length=250ms"},
         2,
         "--set delay-length=250ms: no parameter is called 'delay-length'; did you mean "
         "delay-len? (the parameters: wet, "},
        {"no parameter near the name",
         {"render", in, out, "--set", "nonsense=5ms"},
         2,
         "--set nonsense=5ms: no parameter is called 'nonsense' (the parameters: wet, "},
        {"a blank inside a value",
         {"render", in, out, "--set", "delay-len=250 ms"},
         2,
         "--set delay-len=250 ms: write 250ms, without blanks"},
        {"automation at no time",
         {"render", in, out, "--automate", "wet@nan=1"},
         2,
         "--automate wet@nan=1: 'nan' is not a time"},
        {"block beyond any number",
         {"render", in, out, "--block", "99999999999999999999"},
         2,
         "--block 99999999999999999999: blocks are 1 to 65536 frames"},
        {"block not a number", {"render", in, out, "--block", "1e3"}, 2, "--block 1e3: blocks"},
        {"preset that is a file of the system",
         {"render", in, out, "--preset", "/proc/self/mem"},
         1,
         "/proc/self/mem: cannot be read (Input/output error)"},
        {"preset that is another kind of file",
         {"render", in, out, "--preset", path("secret.aupreset")},
         1,
         "secret.aupreset: not a property list (it begins with neither <?xml, <plist nor bplist)"},
        {"preset whose shared parts expand without bound",
         {"preset", "show", "--json", path("plist.aupreset")},
         1,
         "plist.aupreset: not a property list (binary property list: object 47: shared "
         "containers expand to over 65831 objects"},
        {"Vorbis at a rate its encoder does not take",
         {"render", path("fast.wav"), path("fast.ogg")},
         1,
         "fast.ogg: Ogg Vorbis cannot be encoded at 384000 Hz; choose another type"},
        {"editor picture under a JPEG name",
         {"editor", path("e.jpg")},
         2,
         "e.jpg: the editor writes PNG pictures; name the file .png"},
        {"value not a number",
         {"render", in, out, "--set", "wet=half"},
         2,
         "--set wet=half: 'half' is not a number"},
        {"value above 1", {"render", in, out, "--set", "wet=1.5"}, 2, "1.5 is outside 0 to 1"},
        {"value below 0",
         {"render", in, out, "--automate", "wet@0=-0.1"},
         2,
         "-0.1 is outside 0 to 1"},
        {"no value", {"render", in, out, "--set", "wet"}, 2, "expected NAME=VALUE"},
        {"units that do not fit",
         {"render", in, out, "--set", "threshold=250ms"},
         2,
         "--set threshold=250ms: threshold takes dBFS (-20dB), 0% to 100% or 0 to 1, not a length"},
        {"threshold above 0 dBFS",
         {"render", in, out, "--set", "threshold=3dB"},
         2,
         "--set threshold=3dB: at most 0 dBFS"},
        {"length too long at the file's rate",
         {"render", in, out, "--set", "delay-len=1.2s"},
         2,
         "--set delay-len=1.2s: at most 918.75 ms at 48000 Hz"},
        {"automated switch by a wrong word",
         {"render", in, out, "--automate", "direction@0=left"},
         2,
         "'left' is not a number, and direction takes down, up or 0 to 1"},
        {"info at no rate", {"info", "--rate", "0"}, 2, "--rate 0: rates are 1000 to 768000 Hz"},
        {"program 16", {"render", in, out, "--program", "16"}, 2, "--program 16: programs are 0"},
        {"program -1",
         {"preset", "save", path("p.aupreset"), "--program", "-1"},
         2,
         "--program -1"},
        {"block 0", {"render", in, out, "--block", "0"}, 2, "--block 0: blocks are 1 to 65536"},
        {"block above the maximum", {"render", in, out, "--block", "65537"}, 2, "--block 65537"},
        {"channels 3", {"render", in, out, "--channels", "3"}, 2, "--channels 3"},
        {"stereo to mono", {"render", in, out, "--channels", "1"}, 2, "stereo renders 2 → 2"},
        {"automation past the end",
         {"render", in, out, "--tail", "0", "--automate", "wet@1=0.5"},
         2,
         "past the end of the render"},
        {"unknown output type", {"render", in, path("out.xyz")}, 2, "extension .xyz"},
        {"float in FLAC",
         {"render", in, path("out.flac"), "--format", "float"},
         2,
         "cannot hold float samples"},
        {"unknown format", {"render", in, out, "--format", "pcm8"}, 2, "--format pcm8"},
        {"missing preset",
         {"render", in, out, "--preset", path("none.aupreset")},
         1,
         "none.aupreset: no such file"},
        {"preset not a property list",
         {"render", in, out, "--preset", path("notplist.aupreset")},
         1,
         "notplist.aupreset: not a property list"},
        {"preset of another component",
         {"render", in, out, "--preset", path("other.aupreset")},
         1,
         "other.aupreset: a preset of another component (aufx/abcd/Veld"},
        {"preset with broken data",
         {"render", in, out, "--preset", path("brokendata.aupreset")},
         1,
         "brokendata.aupreset: \"data\" has a block of 11 parameters that runs past its end"},
        {"show a file that is not a preset",
         {"preset", "show", in},
         1,
         "in.wav: not a property list"},
        {"output folder missing",
         {"render", in, path("none/out.wav")},
         1,
         "none/out.wav: the folder " + path("none") + " does not exist"},
        {"output folder is a file", {"render", in, path("in.wav/out.wav")}, 1, "is not a folder"},
        {"preset into a missing folder",
         {"preset", "save", path("none/p.aupreset")},
         1,
         "does not exist"},
        {"editor into a missing folder", {"editor", path("none/e.png")}, 1, "does not exist"},
        {"demo folder where a file is",
         {"demo", path("in.wav/demo")},
         1,
         "in.wav/demo: cannot be made a folder"},
        {"no such bundle",
         {"render", in, out, "--bundle", path("none.component")},
         1,
         "none.component: no such bundle folder"},
        {"click without Y",
         {"editor", path("e.png"), "--click", "10"},
         2,
         "--click 10: expected X,Y"},
        {"click outside",
         {"editor", path("e.png"), "--click", "5000,5"},
         2,
         "--click 5000,5: outside the editor"},
        {"drag without its end",
         {"editor", path("e.png"), "--drag", "1,2"},
         2,
         "--drag 1,2: expected X1,Y1:X2,Y2"},
        {"unknown option", {"render", in, out, "--loud"}, 2, "--loud"},
        {"missing OUT", {"render", in}, 2, "OUT is required"},
        {"no subcommand", {}, 2, "subcommand is required"},
    });
    // The refusal names what kind of file it is, never any of its contents.
    EXPECT_EQ(run({"render", in, out, "--preset", path("secret.aupreset")}).err.find("SECRET"),
              std::string::npos);
    if (fs::is_directory("/sys/kernel")) { // not writable, even for root
        const CommandResult r = run({"render", in, "/sys/kernel/out.wav"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("/sys/kernel/out.wav: cannot create a file in /sys/kernel"),
                  std::string::npos)
            << r.err;
    }
    if (geteuid() != 0) { // root reads and writes whatever the permissions say
        // With every permission removed, the command cannot read in.wav.
        fs::permissions(path("in.wav"), fs::perms::none);
        fs::create_directory(path("locked"));
        // Read and enter but not write: creating a file inside must fail.
        fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        CommandResult r = run({"render", in, out});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("in.wav: cannot be read"), std::string::npos) << r.err;
        // Restored so the next render fails only on the locked folder.
        fs::permissions(path("in.wav"), fs::perms::owner_all);
        r = run({"render", in, path("locked/out.wav")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot create a file in"), std::string::npos) << r.err;
        // The failed render must leave nothing in the locked folder.
        EXPECT_TRUE(fs::is_empty(path("locked")));
    }
}

TEST_F(CommandLine, ProgressBarOnlyOnATerminal) {
    // 20000 frames in 64-frame blocks is about 313 blocks, so the bar is redrawn many times before
    // 100.0%.
    writeAudio("in.wav", testSignal(20000, 2), kRate);
    const std::string in = path("in.wav"), out = path("out.wav");
    // On a terminal the bar is expected in the captured output, redrawn in place with carriage
    // returns, ending at 100.0%.
    const CommandResult onTerminal =
        quillfen::test::runOnTerminal({QUILLFEN_COMMAND, "render", in, out, "--block", "64"});
    const std::string& shown = onTerminal.out;
    EXPECT_EQ(onTerminal.status, 0) << shown;
    EXPECT_NE(shown.find("100.0%"), std::string::npos) << shown;
    EXPECT_NE(shown.find('\r'), std::string::npos) << shown;
    // Standard error a file: only the result line, on standard output.
    const CommandResult r = run({"render", in, out});
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(isOneLine(r.out)) << r.out;
}

TEST_F(CommandLine, NamesFromArgumentsAreNeverPrintedRaw) {
    // A name that would retitle the terminal, wherever the command prints it: the line that
    // says what was written, the warnings of --keep-partial, the trigger's report, the editor's
    // line and the progress bar's label.
    const std::string evil = "o\x1b]0;PWNED\x07";
    // The escape byte and BEL as the visible text \x1b and \x07, the form the command must print
    // them in.
    const std::string shown = "o\\x1b]0;PWNED\\x07";
    writeAudio(evil + ".wav", testSignal(3000, 2), kRate);
    const std::string wav = readText(evil + ".wav");
    // The first half of a WAV file's bytes: a file cut short, which --keep-partial renders while
    // warning.
    writeText(evil + "-cut.wav", wav.substr(0, wav.size() / 2));
    const std::string in = path(evil + ".wav");
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"render", {"render", path("in.wav"), path(evil + "-out.wav")}},
        {"keep-partial", {"render", path(evil + "-cut.wav"), path("out.wav"), "--keep-partial"}},
        {"trigger", {"trigger", in, "--spans", path(evil + ".csv")}},
        {"editor", {"editor", path(evil + ".png")}},
    };
    // in.wav is the input of the render case, whose output name carries the escape instead.
    writeAudio("in.wav", testSignal(3000, 2), kRate);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandResult r = run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Neither stream may hold the escape byte, yet one of them must hold the escaped spelling
        // of the name.
        for (const std::string* text : {&r.out, &r.err})
            EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
        EXPECT_NE((r.out + r.err).find(shown), std::string::npos) << r.out << r.err;
    }
    const CommandResult bar = quillfen::test::runOnTerminal(
        {QUILLFEN_COMMAND, "render", in, path("bar.wav"), "--block", "64"}, 200);
    ASSERT_EQ(bar.status, 0) << bar.out;
    // path(shown) is the full path as the command spells it escaped, after the bar's "rendering "
    // label.
    EXPECT_NE(bar.out.find("rendering " + path(shown)), std::string::npos) << bar.out;
    // No OSC sequence may reach the terminal through the bar's label.
    EXPECT_EQ(bar.out.find("\x1b]"), std::string::npos) << bar.out;
}

// The component's identity, parameters, programs, channel configurations, latency and tail, as
// JSON and as text.
TEST_F(CommandLine, InfoDescribesTheEffect) {
    const CommandResult r = run({"info", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto info = nlohmann::json::parse(r.out);
    EXPECT_EQ(info["component"]["name"], "Veldrani: Quillfen");
    EXPECT_EQ(info["component"]["type"], "aufx");
    EXPECT_EQ(info["component"]["manufacturer"], "Veld");
    const std::vector<std::string> names = {
        "wet",         "delay-pan", "delay-len", "delay-fb",     "filter-cutoff", "filter-reso",
        "filter-type", "outvol",    "threshold", "tresh.length", "direction"};
    // The classic eleven keep their indices and names; the later ones follow them.
    ASSERT_EQ(info["parameters"].size(), size_t(kNumParams));
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(info["parameters"][i]["index"], i);
        EXPECT_EQ(info["parameters"][i]["name"], names[i]);
    }
    // delay-fb's default 0.4, shown with six decimals and labelled as a percentage.
    EXPECT_EQ(info["parameters"][3]["display"], "0.400000");
    EXPECT_EQ(info["parameters"][3]["label"], "%");
    EXPECT_EQ(info["parameters"][10]["display"], "down");
    // Sixteen programs, numbered with two digits from 00 to 15.
    ASSERT_EQ(info["programs"].size(), 16u);
    EXPECT_EQ(info["programs"][15]["name"], "Init Preset 15");
    EXPECT_EQ(info["channelConfigurations"],
              nlohmann::json::parse(R"([{"in":1,"out":1},{"in":1,"out":2},{"in":2,"out":2}])"));
    EXPECT_EQ(info["latencySeconds"], 0.0);
    // The defaults' echo (a 0.5 s line, feedback 0.4) falls below -60 dBFS in 8 passes.
    EXPECT_NEAR(info["tailSeconds"].get<double>(), 4.0, 0.001);

    const CommandResult text = run({"info"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("channels   1 → 1, 1 → 2 and 2 → 2"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Init Preset 00"), std::string::npos) << text.out;
}

TEST_F(CommandLine, InfoShowsValuesInUnitsAtARate) {
    const CommandResult r = run({"info", "--json", "--rate", "48000"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto parameters = nlohmann::json::parse(r.out)["parameters"];
    const auto& length = parameters[2];
    // delay-len starts at 22050 samples, and 22050 / 48000 = 459.375 ms, shown rounded to 459.38.
    EXPECT_EQ(length["valueInUnits"], "459.38 ms (22050 samples)");
    EXPECT_EQ(length["default"], 0.5); // what the host is told, beside what a unit starts with
    // The range is 44100 samples at any rate: 44100 / 48000 = 918.75 ms.
    EXPECT_EQ(length["scale"],
              "0 to 918.75 ms (0 to 44100 samples at any rate; timing seconds: 0 to 1000 ms)");
    // delay-fb 0.4 in dB: 20 log10(0.4) ≈ -7.96; its default 0.5 is 20 log10(0.5) ≈ -6.02.
    EXPECT_EQ(parameters[3]["valueInUnits"], "-7.96 dB");
    EXPECT_EQ(parameters[3]["defaultInUnits"], "-6.02 dB");
    EXPECT_EQ(parameters[4]["valueInUnits"], "LP open: cuts nothing below 24 kHz");
    EXPECT_EQ(parameters[8]["valueInUnits"], "0 dBFS");
    EXPECT_EQ(parameters[10]["valueInUnits"], "down");
    EXPECT_EQ(parameters[10]["defaultInUnits"], "up");
    EXPECT_EQ(parameters[10]["display"], "down");
    // Every parameter must carry a non-empty meaning.
    for (const auto& p : parameters)
        EXPECT_FALSE(p["meaning"].get<std::string>().empty()) << p["name"];

    const CommandResult text = run({"info"});
    ASSERT_EQ(text.status, 0) << text.err;
    // Without --rate, 22050 samples read as 500 ms, which is 44100 Hz.
    EXPECT_NE(text.out.find("delay-len      starts 0.5 = 500 ms (22050 samples)"),
              std::string::npos)
        << text.out;
}

TEST_F(CommandLine, PresetShowIsInUnitsAndShowsControlsEscaped) {
    // The name holds escape and BEL control bytes, to be escaped wherever it is printed.
    CommandResult r = run({"preset", "save", path("p.aupreset"), "--set", "delay-len=250ms",
                           "--set", "threshold=-20dB", "--name", "\x1b]0;owned\x07\x1b[2J"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string escaped = "\\x1b]0;owned\\x07\\x1b[2J";
    // The save's own confirmation already shows the name escaped.
    EXPECT_NE(r.out.find(escaped), std::string::npos) << r.out;
    r = run({"preset", "show", path("p.aupreset"), "--rate", "48000"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 250 ms was saved as 0.25, which is 11025 of 44100 samples; at 48000 Hz that is 229.69 ms.
    EXPECT_NE(r.out.find("delay-len      0.25        229.69 ms (11025 samples)"), std::string::npos)
        << r.out;
    // -20 dB is 10^(-20/20) = 0.1.
    EXPECT_NE(r.out.find("threshold      0.1         -20 dBFS"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(escaped), std::string::npos) << r.out;
    r = run({"preset", "show", path("p.aupreset"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto shown = nlohmann::json::parse(r.out);
    EXPECT_EQ(shown["keys"]["name"], "\x1b]0;owned\x07\x1b[2J"); // JSON escapes it itself
    EXPECT_EQ(shown["parameters"][2]["value"], 0.25);
    // Without --rate, 11025 samples read as 250 ms.
    EXPECT_EQ(shown["parameters"][2]["display"], "250 ms (11025 samples)");

    // Keys, file names in messages, bytes that are not UTF-8: never raw on the terminal.
    const std::string xml = readText("p.aupreset");
    std::string keyed = xml;
    // A key holding an escape sequence, inserted into the dictionary before the data key.
    keyed.insert(keyed.find("<key>data</key>"), "<key>\x1b[2Jwipe</key><integer>1</integer>");
    writeText("keyed.aupreset", keyed);
    // UTF-16 little-endian: the byte order mark FF FE, then each ASCII byte followed by a zero
    // byte.
    std::string utf16 = "\xFF\xFE";
    for (char c : xml)
        utf16 += std::string{c, '\0'};
    writeText("utf16.aupreset", utf16);
    // A preset whose file name starts with a byte that is not UTF-8, followed by an escape
    // sequence.
    writeText("\xff\x1b[2J.aupreset", xml);
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {"a key with controls", {"preset", "show", path("keyed.aupreset")}, 0, "\\x1b[2Jwipe"},
        {"a name not UTF-8, as JSON",
         {"preset", "show", path("\xff\x1b[2J.aupreset"), "--json"},
         0,
         "\\u001b[2J.aupreset"},
        {"a file name with controls",
         {"preset", "show", path("\x1b]0;x\x07.aupreset")},
         1,
         "\\x1b]0;x\\x07.aupreset: no such file"},
        {"a file name not UTF-8", {"preset", "show", path("\xff.aupreset")}, 1, "\\xff.aupreset"},
        {"UTF-16",
         {"preset", "show", path("utf16.aupreset")},
         1,
         "UTF-16 is not read; save it as UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string all = r.out + r.err;
        EXPECT_NE(all.find(c.says), std::string::npos) << all;
        // No escape or BEL byte may reach either stream, whether the command succeeded or refused.
        EXPECT_EQ(all.find_first_of("\x1b\x07"), std::string::npos) << all;
        // JSON output must stay parseable with such names in it.
        if (c.status == 0 && c.args.back() == "--json") {
            EXPECT_NO_THROW(nlohmann::json::parse(r.out));
        }
    }
}

TEST_F(CommandLine, PresetShowOfAVeryLargePreset) {
    // 200 000 keys (a tenth under the sanitizers): shown in time linear in the keys. No time is
    // measured; the bound is a limit of processor time on the command, 20 s, where work
    // quadratic in the keys (2e10 steps) would take minutes and the linear work takes well under
    // a second.
    ASSERT_EQ(run({"preset", "save", path("p.aupreset")}).status, 0);
    std::string xml = readText("p.aupreset");
    // Ten times fewer keys under the sanitizers, which slow the command down.
    const int count = kSanitized ? 20000 : 200000;
    std::string keys;
    for (int i = 0; i < count; ++i)
        keys += "<key>k" + std::to_string(1000000 + i) + "</key><integer>" + std::to_string(i) +
                "</integer>";
    // The keys go into the top-level dictionary, just before the data key.
    xml.insert(xml.find("<key>data</key>"), keys);
    writeText("large.aupreset", xml);
    quillfen::test::ChildOptions bounded;
    // Runs in the child before the command: soft and hard CPU limits of 20 s, so a run that
    // exceeds them is stopped by the kernel and fails the status check.
    bounded.setup = [] {
        const rlimit limit{20, 20};
        setrlimit(RLIMIT_CPU, &limit);
    };
    // Shadows the fixture's run so that both commands below run under the limit.
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), QUILLFEN_COMMAND);
        return quillfen::test::runChild(args, bounded);
    };
    CommandResult r = run({"preset", "show", path("large.aupreset")});
    ASSERT_EQ(r.status, 0) << r.err;
    // One line per added key plus the fixed lines; the six keys of the saved preset show up again
    // below as count + 6.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), count + 6 + 1 + 2 + kNumParams);
    r = run({"preset", "show", path("large.aupreset"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto keysShown = nlohmann::json::parse(r.out)["keys"];
    EXPECT_EQ(keysShown.size(), size_t(count) + 6);
    // The last key added, k1199999 when count is 200000, must hold count − 1.
    EXPECT_EQ(keysShown["k" + std::to_string(1000000 + count - 1)], count - 1);
}

TEST_F(CommandLine, EveryCommandHasHelp) {
    const struct {
        std::vector<std::string> args;
        bool takesBundle;
    } cases[] = {
        {{"--help"}, false},
        {{"render", "--help"}, true},
        {{"info", "--help"}, true},
        {{"preset", "--help"}, false},
        {{"preset", "save", "--help"}, true},
        {{"preset", "show", "--help"}, true},
        {{"preset", "list", "--help"}, false},
        {{"editor", "--help"}, true},
        {{"validate", "--help"}, true},
        {{"demo", "--help"}, true},
        {{"trigger", "--help"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const CommandResult r = run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Usage: quillfen"), std::string::npos) << r.out;
        // Only commands that load the bundle mention --bundle in their help, and those that do not
        // load it must not.
        EXPECT_EQ(r.out.find("--bundle") != std::string::npos, c.takesBundle) << r.out;
    }
}

TEST_F(CommandLine, ValidatePasses) {
    const CommandResult r = run({"validate"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    // Each phase must print as passed; the summary counts 16 checks in all.
    for (const char* phase :
         {"PASS  open and close", "PASS  channel configurations", "PASS  scheduled events",
          "PASS  state save and restore", "PASS  sound values", "PASS  no allocation during render",
          "PASS  parameters from another thread", "PASS  view"})
        EXPECT_NE(r.out.find(phase), std::string::npos) << phase << "\n" << r.out;
    EXPECT_NE(r.out.find("16 passed, 0 failed"), std::string::npos) << r.out;
}

TEST_F(CommandLine, ValidateStrictAddsTheStressPhases) {
    // --strict adds stress phases: parameter changes from another thread, random programs at
    // several rates and block sizes, and the view opened while rendering.
    const CommandResult r = run({"validate", "--strict"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const char* phase :
         {"PASS  stress: parameters from another thread: 500 parameter and preset changes from "
          "another thread during 500 renders of 32 frames",
          "PASS  stress: random programs and states", "at 44100, 48000, 96000 Hz",
          "block sizes from 1 to 4096", "PASS  stress: view opened and closed while rendering"})
        EXPECT_NE(r.out.find(phase), std::string::npos) << phase << "\n" << r.out;
    EXPECT_NE(r.out.find("20 passed, 0 failed"), std::string::npos) << r.out;
}

TEST_F(CommandLine, ValidateFailsOnABundleWithoutItsView) {
    // A copy of the built bundle whose Info.plist lists the effect alone.
    const fs::path bundle = folder / "Quillfen.component";
    fs::copy(QUILLFEN_TEST_BUNDLE, bundle, fs::copy_options::recursive);
    std::string plist = readText("Quillfen.component/Contents/Info.plist");
    const size_t view = plist.find("<string>QuillfenEditorEntry</string>");
    ASSERT_NE(view, std::string::npos);
    // From the "<dict>" that opens the entry naming the editor to the end of its "</dict>" (7
    // characters), the whole entry is cut.
    const size_t from = plist.rfind("<dict>", view), to = plist.find("</dict>", view) + 7;
    plist.erase(from, to - from);
    writeText("Quillfen.component/Contents/Info.plist", plist);

    const CommandResult r = run({"validate", "--bundle", bundle.string()});
    // One failed phase makes the exit status 1; the other 15 still pass.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("FAIL  view: the bundle has no view component"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("15 passed, 1 failed"), std::string::npos) << r.out;
}

// The libraries a run of the command opened, as the dynamic loader lists them (LD_DEBUG).
std::string librariesOpenedBy(const std::vector<std::string>& argv, int* status) {
    quillfen::test::ChildOptions options;
    // LD_DEBUG=libs makes the glibc dynamic loader trace its library searches on standard error;
    // set in the child before the command starts.
    options.setup = [] { setenv("LD_DEBUG", "libs", 1); };
    const CommandResult r = quillfen::test::runChild(argv, options);
    *status = r.status;
    // The loader's trace is standard error; the exit status is returned through the pointer.
    return r.err;
}

// The command and its modules find their libraries beside themselves and in the system's
// folders, never in the folder they are run from: there, files named as those libraries
// (which the loader would fail to load, or run) are never tried.
TEST_F(CommandLine, LibrariesAreNeverLoadedFromTheCurrentFolder) {
    const fs::path planted = folder / "planted";
    fs::create_directory(planted);
    // Files named as libraries the command and its modules use, none of them a real library.
    for (const char* name : {"libsndfile.so.1", "libcairo.so.2", "libX11.so.6", "libstdc++.so.6",
                             "libQuillfenSystem.so", "libQuillfenWindows.so"})
        std::ofstream(planted / name) << "not a library";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info"}, {"editor", path("e.png")}}) {
        SCOPED_TRACE(args.front());
        std::vector<std::string> argv = {QUILLFEN_COMMAND};
        argv.insert(argv.end(), args.begin(), args.end());
        quillfen::test::ChildOptions options;
        // The child runs from the planted folder; a failed chdir exits with 125, which the status
        // check below reports.
        options.setup = [&planted] {
            if (chdir(planted.c_str()) != 0) _exit(125);
        };
        const CommandResult r = quillfen::test::runChild(argv, options);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

TEST_F(CommandLine, RenderingLoadsNoDrawingLibraryAndDrawingLoadsItsModules) {
    writeAudio("in.wav", testSignal(4410, 2), 44100);
    const std::string binaries = "Contents/" + quillfen::host::platformFolder();
    // render must open the system library and the effect but nothing for drawing; trigger --plot
    // opens drawing and cairo but not the editor; editor opens the drawing, windowing and editor
    // modules.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> opened, notOpened;
    } cases[] = {
        {{"render", path("in.wav"), path("out.wav")},
         {"libQuillfenSystem.so", binaries + "/Quillfen"},
         {"libcairo", "libX11", "libQuillfenWindows", "libQuillfenDrawing", "QuillfenEditor"}},
        {{"trigger", path("in.wav"), "--plot", path("plot.png")},
         {"libQuillfenDrawing.so", "libcairo"},
         {"QuillfenEditor"}},
        {{"editor", path("editor.png")},
         {"libQuillfenDrawing.so", "libQuillfenWindows.so", binaries + "/QuillfenEditor"},
         {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{QUILLFEN_COMMAND};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        int status = -1;
        const std::string libraries = librariesOpenedBy(argv, &status);
        EXPECT_EQ(status, 0) << c.args[0];
        for (const std::string& name : c.opened)
            EXPECT_NE(libraries.find(name), std::string::npos) << c.args[0] << ": " << name;
        for (const std::string& name : c.notOpened)
            EXPECT_EQ(libraries.find(name), std::string::npos) << c.args[0] << ": " << name;
    }
}

TEST_F(CommandLine, AnEditorModuleMissingFromTheBundleIsAnErrorNotACrash) {
    const fs::path bundle = folder / "Quillfen.component";
    fs::copy(QUILLFEN_TEST_BUNDLE, bundle, fs::copy_options::recursive);
    // Removes the editor module from a copy of the bundle.
    ASSERT_TRUE(
        fs::remove(bundle / "Contents" / quillfen::host::platformFolder() / "QuillfenEditor"));

    const CommandResult r = run({"editor", path("editor.png"), "--bundle", bundle.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the editor cannot be loaded"), std::string::npos) << r.err;
    // The command reports the view component's failure status and exits with 1.
    EXPECT_NE(r.err.find("the view component did not open (status -43)"), std::string::npos)
        << r.err;
    // Nothing but the bundle copy in the test folder: no editor.png was written.
    EXPECT_EQ(files(), std::set<std::string>{"Quillfen.component"});
    // Rendering with that bundle needs no editor.
    writeAudio("in.wav", testSignal(4410, 2), 44100);
    EXPECT_EQ(run({"render", path("in.wav"), path("out.wav"), "--bundle", bundle.string()}).status,
              0);
}

// A module cut short (an interrupted copy) is named as damaged before it is loaded, by
// every command that would load it, instead of the process dying inside the loader.
TEST_F(CommandLine, ATruncatedModuleIsNamedNotACrash) {
    // A copy of the built folder: the command, its libraries, the bundle and the presets.
    const fs::path bin = folder / "bin";
    // The whole folder of the command is copied so its modules can be cut without touching the
    // build.
    fs::copy(fs::path(QUILLFEN_COMMAND).parent_path(), bin, fs::copy_options::recursive);
    const std::string command = (bin / "quillfen").string();
    writeAudio("in.wav", testSignal(4410, 2), 44100);
    const fs::path editor = bin / "Quillfen.component" / "Contents" /
                            quillfen::host::platformFolder() / "QuillfenEditor";
    const std::vector<std::vector<std::string>> commands = {
        {"editor", path("editor.png")},
        {"demo", path("demo")},
        {"validate"},
        {"trigger", path("in.wav"), "--plot", path("plot.png")},
    };
    for (const fs::path& module :
         {editor, bin / "libQuillfenDrawing.so", bin / "libQuillfenWindows.so"}) {
        SCOPED_TRACE(module.filename().string());
        // The module's whole bytes, kept to put back after its cases; readText takes names
        // relative to the test folder.
        const std::string whole = readText(module.lexically_relative(folder).string());
        // Cut to 4096 bytes, as an interrupted copy would leave it.
        fs::resize_file(module, 4096);
        for (const auto& args : commands) {
            SCOPED_TRACE(args.front());
            if (module != editor && args.front() == "validate") continue; // draws nothing
            const CommandResult r = runProgram(command, args);
            EXPECT_EQ(r.status, 1) << r.err;
            // validate reports on standard output, the others on standard error.
            const std::string said = r.out + r.err;
            EXPECT_NE(said.find(module.filename().string() + ": is damaged (cut short: 4096 bytes"),
                      std::string::npos)
                << said;
            // A command that refused must not have written its picture.
            EXPECT_FALSE(fs::exists(path("editor.png")) || fs::exists(path("plot.png")));
        }
        // Put back whole, so the next module's cases see only that module cut.
        writeText(module.lexically_relative(folder).string(), whole);
    }
}

// The demo writes two WAV files and two pictures into one folder, and its output must be
// reproducible by render.
TEST_F(CommandLine, DemoWritesItsFiles) {
    const CommandResult r = run({"demo", path("demo")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"input.wav", "output.wav", "trigger.png", "editor.png"})
        EXPECT_NE(r.out.find(path("demo/") + name), std::string::npos) << name << "\n" << r.out;
    // The demo folder is the only thing written into the test folder.
    EXPECT_EQ(files(), std::set<std::string>{"demo"});
    const AudioFile input = readAudio("demo/input.wav"), output = readAudio("demo/output.wav");
    ASSERT_EQ(input.channels.size(), 2u);
    EXPECT_EQ(input.sampleRate, 44100);
    EXPECT_EQ(output.channels[0].size(), input.channels[0].size());
    EXPECT_NE(output.channels, input.channels);
    // The output is the input rendered at the settings the demo lists ("wet 0.8, ...").
    const size_t listed = r.out.find("\n  ", r.out.find("settings ("));
    ASSERT_NE(listed, std::string::npos) << r.out;
    std::vector<std::string> args = {"render", path("demo/input.wav"), path("again.wav"), "--tail",
                                     "0"};
    std::istringstream settings(
        r.out.substr(listed + 3, r.out.find('\n', listed + 3) - listed - 3));
    // Each value is cut at its comma: "wet 0.8," becomes --set wet=0.8.
    for (std::string name, value; settings >> name >> value;)
        args.insert(args.end(), {"--set", name + "=" + value.substr(0, value.find(','))});
    // The five fixed arguments, so more than five means at least one setting was read.
    ASSERT_GT(args.size(), 5u) << r.out;
    const CommandResult again = run(args);
    ASSERT_EQ(again.status, 0) << again.err;
    // A render with --tail 0 matches the demo output, which therefore holds no tail.
    EXPECT_EQ(readAudio("again.wav").channels, output.channels);
    fs::remove(path("again.wav"));
    // Both pictures must be valid PNG files of the stated sizes.
    for (const auto& [name, width, height] :
         {std::tuple{"demo/trigger.png", 1200, 640}, std::tuple{"demo/editor.png", 960, 268}}) {
        cairo_surface_t* image = cairo_image_surface_create_from_png(path(name).c_str());
        EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS) << name;
        EXPECT_EQ(cairo_image_surface_get_width(image), width) << name;
        EXPECT_EQ(cairo_image_surface_get_height(image), height) << name;
        cairo_surface_destroy(image);
    }
}

TEST_F(CommandLine, EditorPlaysGesturesAndWritesTheWindow) {
    CommandResult r = run({"editor", path("plain.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The editor reports the window's size in pixels.
    EXPECT_NE(r.out.find("960 × 268"), std::string::npos) << r.out;
    // The feedback slider dragged up, and the direction button clicked: both reach the unit.
    r = run({"editor", path("played.png"), "--drag", "232,150:232,90", "--click", "315,150"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("delay-fb: 0.4 → "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("direction: 0 → 1 (up)"), std::string::npos) << r.out;
    EXPECT_NE(readText("played.png"), readText("plain.png"));
    // Settings made before the editor opens are what it shows.
    r = run({"editor", path("set.png"), "--set", "delay-fb=0.4"});
    ASSERT_EQ(r.status, 0) << r.err;
    // delay-fb 0.4 is its default (info shows 0.400000), so this picture equals the plain one.
    EXPECT_EQ(readText("set.png"), readText("plain.png"));
    r = run({"editor", path("set.png"), "--set", "delay-fb=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    // delay-fb 1 changes what the slider shows, so the picture differs.
    EXPECT_NE(readText("set.png"), readText("plain.png"));
}

} // namespace
