// A synced delay through the command: the echo of an impulse lands a note after it at the
// tempo --tempo gives (120 BPM without it), to the sample at any rate, and the listings say
// which length sounds.
#include "CommandTestSupport.h"
#include "support/Echo.h"

namespace {

using quillfen::test::echoLag;

TEST_F(CommandLine, ASyncedEchoLandsOnTheNoteAtTheTempo) {
    const struct {
        int rate;
        const char* tempo; // empty: no --tempo
        const char* note;
        size_t lag;
    } cases[] = {
        {44100, "120", "1/8", 11025},
        {48000, "120", "1/8", 12000},
        {96000, "120", "1/8", 24000},
        {44100, "", "1/8d", 16538},    // 120 BPM: 16537.5 samples, rounded to the nearest
        {44100, "130", "1/8", 10177},  // 10176.92
        {44100, "50", "1/1", 26460},   // 4.8 s, halved three times to fit the 1 s line
        {96000, "40", "1/2d", 54000},  // 4.5 s at 96 kHz, halved three times
        {48000, "140", "1/16t", 3429}, // 3428.57
        // A sixteenth from the slowest tempo a user sets to the fastest a host gives.
        {44100, "30", "1/16", 22050},
        {44100, "120", "1/16", 5513}, // 5512.5
        {44100, "300", "1/16", 2205},
        {44100, "1000", "1/16", 662}, // 661.5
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

// The render is cut at a tempo change, so the new tempo holds from its frame: an impulse at
// that very frame (inside a 512-frame block) echoes at the new tempo, an earlier one at the
// tempo then; of two changes at one frame the last given holds.
TEST_F(CommandLine, TempoAutomationMovesTheEchoFromItsFrame) {
    constexpr size_t kChange = 44100, kBefore = 22050;
    Planar input(1, std::vector<float>(88200, 0.0f));
    input[0][kBefore] = input[0][kChange] = 0.5f;
    writeAudio("in.wav", input, 44100);
    const CommandResult r =
        run({"render", path("in.wav"), path("out.wav"), "--tail", "0", "--set", "wet=1", "--set",
             "delay-fb=0", "--set", "tresh.length=0", "--set", "sync=1/8", "--automate",
             "tempo@1=90", "--automate", "tempo@0.2=200", "--automate", "tempo@0.2=120"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<float> out = readAudio("out.wav").channels[0];
    EXPECT_EQ(echoLag(out, kBefore), 11025u); // 120 BPM, the last given at 0.2 s
    EXPECT_EQ(echoLag(out, kChange), 14700u); // 90 BPM

    expectRefusals({
        {"tempo out of range",
         {"render", path("in.wav"), path("out.wav"), "--automate", "tempo@1=2000"},
         2,
         "--automate tempo@1=2000: tempos are 1 to 1000 BPM"},
        {"tempo past the end",
         {"render", path("in.wav"), path("out.wav"), "--tail", "0", "--automate", "tempo@3=90"},
         2,
         "--automate tempo@3=90: 3 s is frame 132300, past the end of the render"},
    });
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
        // Read as strictly as a --set value: what strtod alone would take is refused.
        {"tempo empty", {"info", "--tempo", ""}, 2, "--tempo: an empty value; tempos are"},
        {"tempo in hexadecimal", {"info", "--tempo", "0x78"}, 2, "--tempo 0x78: tempos are"},
        {"tempo after a space", {"info", "--tempo", " 120"}, 2, "--tempo  120: tempos are"},
        {"tempo with an exponent",
         {"render", path("whole.aupreset"), path("out.wav"), "--tempo", "1e2"},
         2,
         "--tempo 1e2: tempos are"},
        {"not a note",
         {"preset", "save", path("x.aupreset"), "--set", "sync=1/3"},
         2,
         "sync=1/3: '1/3' is not a number, and sync takes off, 1/64"},
    });
}

} // namespace
