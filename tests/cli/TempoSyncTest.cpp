// A synced delay through the command: the echo of an impulse lands a note after it at the
// tempo --tempo gives (120 BPM without it), to the sample at any rate, and the listings say
// which length sounds.
#include "CommandTestSupport.h"

#include <cmath>

namespace {

// Frames from the impulse to the first frame of its echo in the mono output; 0 for none.
size_t echoLag(const std::vector<float>& out, size_t impulse) {
    for (size_t i = impulse + 1; i < out.size(); ++i)
        if (std::fabs(out[i]) > 1e-3f) return i - impulse;
    return 0;
}

TEST_F(CommandLine, ASyncedEchoLandsOnTheNoteAtTheTempo) {
    const struct {
        int rate;
        const char* tempo; // empty: no --tempo
        const char* note;
        size_t lag;
    } cases[] = {
        {44100, "120", "1/8", 11025},  {48000, "120", "1/8", 12000}, {96000, "120", "1/8", 24000},
        {44100, "", "1/8d", 16538},    // 120 BPM: 16537.5 samples, rounded to the nearest
        {44100, "130", "1/8", 10177},  // 10176.92
        {44100, "50", "1/1", 26460},   // 4.8 s, halved three times to fit the 1 s line
        {96000, "40", "1/2d", 54000},  // 4.5 s at 96 kHz, halved three times
        {48000, "140", "1/16t", 3429}, // 3428.57
    };
    constexpr size_t kImpulse = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.note) + " at " + c.tempo + " BPM, " + std::to_string(c.rate));
        Planar input(1, std::vector<float>(size_t(c.rate), 0.0f));
        input[0][kImpulse] = 0.5f;
        writeAudio("in.wav", input, c.rate);
        // The output is the echo alone (wet 1, the trigger always holds); delay-len and timing
        // make no difference while sync is on.
        std::vector<std::string> args = {"render",
                                         path("in.wav"),
                                         path("out.wav"),
                                         "--tail",
                                         "0",
                                         "--set",
                                         "wet=1",
                                         "--set",
                                         "delay-fb=0",
                                         "--set",
                                         "tresh.length=0",
                                         "--set",
                                         "delay-len=0.1",
                                         "--set",
                                         "timing=seconds",
                                         "--set",
                                         std::string("sync=") + c.note};
        if (*c.tempo) args.insert(args.end(), {"--tempo", c.tempo});
        const CommandResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(echoLag(readAudio("out.wav").channels[0], kImpulse), c.lag);
    }
}

TEST_F(CommandLine, InfoAndPresetShowSayWhichLengthSounds) {
    CommandResult r = run({"info"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("tempo      120 BPM (a host that gives none"), std::string::npos) << r.out;

    for (auto [file, note] :
         {std::pair{"dotted.aupreset", "sync=1/8d"}, {"whole.aupreset", "sync=1/1"}}) {
        r = run({"preset", "save", path(file), "--set", note});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    r = run({"preset", "show", path("dotted.aupreset")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1/8d at 120 BPM = 375 ms (16538 samples)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(22050 samples); sync sets the length instead"), std::string::npos)
        << r.out;
    r = run({"preset", "show", path("whole.aupreset"), "--tempo", "30", "--rate", "48000"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1/1 at 30 BPM = 8000 ms, longer than the delay line: 1/8 = 1000 ms "
                         "(48000 samples)"),
              std::string::npos)
        << r.out;

    expectRefusals({
        {"tempo 0",
         {"render", path("whole.aupreset"), path("out.wav"), "--tempo", "0"},
         2,
         "--tempo 0: tempos are 1 to 1000 BPM"},
        {"tempo not a number", {"info", "--tempo", "fast"}, 2, "--tempo fast: tempos are"},
        {"not a note",
         {"preset", "save", path("x.aupreset"), "--set", "sync=1/3"},
         2,
         "sync=1/3: '1/3' is not a number, and sync takes off, 1/64"},
    });
}

} // namespace
