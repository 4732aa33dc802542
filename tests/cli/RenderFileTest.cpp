// quillfen render and its files: inputs that end early, destinations that are not plain
// files, output types chosen by extension, interruptions, the tail and the progress bar.
#include "CommandTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;

bool isOneLine(const std::string& text) {
    return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Writes a file of type format (libsndfile's word).
void writeTyped(const std::string& path, const Planar& channels, int rate, int format) {
    std::string error;
    ASSERT_TRUE(quillfen::test::writeAudioFile(path, channels, rate, format, &error)) << error;
}

using quillfen::test::startChild;
using quillfen::test::waitChild;
using quillfen::test::writeBytes;
std::string bytesOf(const std::string& path) {
    return quillfen::test::readBytes(path);
}

TEST_F(CommandLine, InputThatEndsEarlyFailsUnlessPartKept) {
    const Planar input = testSignal(20000, 2);
    writeTyped(path("whole.flac"), input, kRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeTyped(path("whole.wav"), input, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string flac = bytesOf(path("whole.flac")), wav = bytesOf(path("whole.wav"));
    writeBytes(path("cut.flac"), flac.substr(0, flac.size() / 2));
    // The header still says 20000 frames; the file holds 8000.
    writeBytes(path("short.wav"), wav.substr(0, 44 + 8000 * 4));
    fs::remove(path("whole.flac"));
    fs::remove(path("whole.wav"));

    // The FLAC's header promises 20000 frames, so 0.4 s (frame 19200) passes the checks made
    // before the render and lies past the real end; the WAV's real length is known at once.
    const struct {
        const char* name;
        const char* says;
        const char* automate;
        bool pastTheEnd;
    } cases[] = {{"cut.flac", "cut.flac: reading failed after", "wet@0.4=1", true},
                 {"short.wav", "short.wav: the file ends before the audio its header promises",
                  "wet@0.1=1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = files();
        CommandResult r =
            run({"render", path(c.name), path("out.wav"), "--automate", c.automate, "--tail", "0"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(isOneLine(r.err)) << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_EQ(files(), before);

        r = run({"render", path(c.name), path("out.wav"), "--keep-partial", "--automate",
                 c.automate, "--tail", "0"});
        EXPECT_EQ(r.status, 0) << r.err;
        // Said: the input's fault, and an automation point past the real end.
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_EQ(contains(r.err, "1 automation point from 0.400 s on lie past the real end"),
                  c.pastTheEnd)
            << r.err;
        const AudioFile out = readAudio("out.wav");
        ASSERT_EQ(out.channels.size(), 2u);
        const size_t frames = out.channels[0].size();
        EXPECT_GT(frames, 0u);
        EXPECT_LT(frames, 19200u);
        EXPECT_TRUE(contains(r.out, "out.wav: " + std::to_string(frames) + " frames (" +
                                        std::to_string(frames) + " read)"))
            << r.out;
        fs::remove(path("out.wav"));
    }
}

TEST_F(CommandLine, OggCutShortFailsUnlessPartKept) {
    // Ogg says nothing of its length up front, and a reader takes the pages there for the
    // whole: only the missing end of the stream tells.
    writeTyped(path("whole.ogg"), testSignal(400000, 2), kRate, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    const std::string ogg = bytesOf(path("whole.ogg"));
    writeBytes(path("cut.ogg"), ogg.substr(0, ogg.size() / 2));
    expectRefusals(
        {{"cut short",
          {"render", path("cut.ogg"), path("out.wav")},
          1,
          "cut.ogg: the file is cut short: its last Ogg page is missing or incomplete"}});
    const CommandResult r =
        run({"render", path("cut.ogg"), path("out.wav"), "--keep-partial", "--tail", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "cut.ogg: the file is cut short")) << r.err;
    const size_t frames = readAudio("out.wav").channels[0].size();
    EXPECT_GT(frames, 40000u);
    EXPECT_LT(frames, 400000u);
    // The whole file is whole.
    EXPECT_EQ(run({"render", path("whole.ogg"), path("out.wav")}).status, 0);
}

TEST_F(CommandLine, InputFromAPipeIsReadToItsRealEnd) {
    const Planar input = testSignal(6000, 2);
    writeTyped(path("in.wav"), input, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string wav = bytesOf(path("in.wav"));
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole" : "cut");
        // A pipe gives its bytes in small pieces: reads come short, and none is the end.
        std::thread feeder([&] {
            const int fd = open(path("pipe").c_str(), O_WRONLY);
            const std::string bytes = whole ? wav : wav.substr(0, wav.size() / 2);
            for (size_t at = 0; at < bytes.size(); at += 1000) {
                const size_t n = std::min<size_t>(1000, bytes.size() - at);
                EXPECT_EQ(write(fd, bytes.data() + at, n), ssize_t(n));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            close(fd);
        });
        const CommandResult r =
            run({"render", path("pipe"), path("out.wav"), "--tail", "0", "--format", "pcm16"});
        feeder.join();
        if (whole) {
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(readAudio("out.wav").channels[0].size(), 6000u);
            fs::remove(path("out.wav"));
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(contains(r.err, "pipe: the file ends before the audio its header promises"))
                << r.err;
            EXPECT_FALSE(fs::exists(path("out.wav")));
        }
    }
}

TEST_F(CommandLine, DestinationsThatAreNotPlainFiles) {
    writeAudio("in.wav", testSignal(1000, 2), kRate);
    const std::string in = path("in.wav");
    fs::create_directory(path("folder"));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_symlink("loop2", path("loop1"));
    fs::create_symlink("loop1", path("loop2"));
    expectRefusals({
        {"a folder", {"render", in, path("folder")}, 1, "folder: is a folder"},
        {"a FIFO", {"render", in, path("fifo")}, 1, "fifo: is a named pipe (FIFO), not a file"},
        {"a device",
         {"render", in, "/dev/null"},
         1,
         "/dev/null: is a character device, not a file"},
        {"a loop of links", {"render", in, path("loop1")}, 1, "loop1: a loop of symbolic links"},
    });
    if (geteuid() != 0) { // root may write whatever the mode says
        writeText("readonly.wav", "old");
        fs::permissions(path("readonly.wav"), fs::perms::owner_read);
        const CommandResult r = run({"render", in, path("readonly.wav")});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "readonly.wav: you may not write it")) << r.err;
        EXPECT_EQ(readText("readonly.wav"), "old");
    }
}

TEST_F(CommandLine, ReplacingKeepsLinksModeAndOwner) {
    writeAudio("in.wav", testSignal(1000, 2), kRate);
    const std::string in = path("in.wav");
    ASSERT_EQ(run({"render", in, path("expected.wav")}).status, 0);
    const std::string expected = readText("expected.wav");

    // A symbolic link is written through: the target gets the audio, the link stays a link.
    fs::create_directory(path("real"));
    writeText("real/target.wav", "old");
    fs::create_symlink("real/target.wav", path("link.wav"));
    fs::create_symlink("real/new.wav", path("dangling.wav"));
    // A file with another hard link: both names see the new audio.
    writeText("linked.wav", "old");
    fs::create_hard_link(path("linked.wav"), path("other-name.wav"));
    // Mode and owner of a replaced file stay, also when OUT is IN.
    writeText("private.wav", "old");
    fs::permissions(path("private.wav"), fs::perms::owner_read | fs::perms::owner_write);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path("private.wav").c_str(), 1234, 5678), 0);
    }
    writeAudio("self.wav", testSignal(1000, 2), kRate);
    fs::permissions(path("self.wav"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The longest name a folder takes: no temporary name may be longer.
    const std::string longest = std::string(251, 'n') + ".wav";

    for (const std::string& out : std::vector<std::string>{"link.wav", "dangling.wav", "linked.wav",
                                                           "private.wav", longest}) {
        SCOPED_TRACE(out.substr(0, 20));
        const CommandResult r = run({"render", in, path(out)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readText(out), expected);
    }
    EXPECT_TRUE(fs::is_symlink(path("link.wav")));
    EXPECT_EQ(readText("real/target.wav"), expected);
    EXPECT_TRUE(fs::is_symlink(path("dangling.wav")));
    EXPECT_EQ(readText("real/new.wav"), expected);
    EXPECT_EQ(readText("other-name.wav"), expected);
    EXPECT_EQ(fs::hard_link_count(path("linked.wav")), 2u);
    struct stat st {};
    ASSERT_EQ(stat(path("private.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
    // The same for the other commands' files: an editor picture over a hard-linked file.
    writeText("picture.png", "old");
    fs::create_hard_link(path("picture.png"), path("picture-too.png"));
    ASSERT_EQ(run({"editor", path("picture.png")}).status, 0);
    EXPECT_EQ(readText("picture-too.png").substr(0, 4), "\x89PNG");
    ASSERT_EQ(run({"render", path("self.wav"), path("self.wav")}).status, 0);
    ASSERT_EQ(stat(path("self.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Nothing else left in the folders.
    EXPECT_EQ(files(),
              (std::set<std::string>{"in.wav", "expected.wav", "real", "link.wav", "dangling.wav",
                                     "linked.wav", "other-name.wav", "private.wav", "self.wav",
                                     "picture.png", "picture-too.png", longest}));
}

// A WAV header as writers into a pipe leave it: the sizes they could not go back to fill in.
std::string streamingHeader(std::string wav, uint32_t size) {
    const auto put = [&wav](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav[at + size_t(i)] = char(v >> (8 * i));
    };
    put(4, size);
    const size_t data = wav.find("data");
    put(data + 4, size);
    return wav;
}

TEST_F(CommandLine, StandardInputOfAnyTypeAndStandardOutput) {
    // Whatever arrives on standard input (a pipe, where nothing can seek) renders as the same
    // file would: types whose readers seek, and WAVs whose header leaves the length open.
    const Planar input = testSignal(6000, 2);
    writeTyped(path("in.wav"), input, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeTyped(path("in.flac"), input, kRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeTyped(path("in.ogg"), input, kRate, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    const std::string wav = bytesOf(path("in.wav"));
    const struct {
        const char* what;
        std::string bytes;
        const char* in;
    } cases[] = {
        {"FLAC", bytesOf(path("in.flac")), "-"},
        {"Ogg Vorbis", bytesOf(path("in.ogg")), "/dev/stdin"},
        {"WAV", wav, "-"},
        {"WAV with sizes 0xFFFFFFFF", streamingHeader(wav, 0xFFFFFFFF), "/dev/stdin"},
        {"WAV with sizes 0", streamingHeader(wav, 0), "-"},
    };
    fs::remove(path("in.wav"));
    const auto before = files();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandResult r =
            runWithInput({"render", c.in, path("out.wav"), "--tail", "0"}, c.bytes);
        ASSERT_EQ(r.status, 0) << r.err;
        const AudioFile out = readAudio("out.wav");
        ASSERT_EQ(out.channels.size(), 2u);
        EXPECT_EQ(out.channels[0].size(), 6000u);
        fs::remove(path("out.wav"));
        EXPECT_EQ(files(), before) << "nothing else written";
    }

    // OUT -: the file on standard output, the line that says what was written on standard
    // error; the same samples as a file gives.
    CommandResult r = runWithInput({"render", "-", "-", "--tail", "0"}, wav);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "standard output: 6000 frames (6000 read)")) << r.err;
    writeBytes(path("piped.wav"), r.out);
    writeBytes(path("in.wav"), wav);
    r = run({"render", path("in.wav"), path("file.wav"), "--tail", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAudio("piped.wav").channels, readAudio("file.wav").channels);
    EXPECT_EQ(bytesOf(path("piped.wav")), bytesOf(path("file.wav")));
    // /dev/stdout on a pipe is standard output too, not a file to create beside it.
    r = run({"render", path("in.wav"), "/dev/stdout", "--tail", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, bytesOf(path("file.wav")));
}

TEST_F(CommandLine, InterruptionsLeaveNothingBehind) {
    const Planar input = testSignal(48000, 2);
    writeTyped(path("in.wav"), input, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string wav = bytesOf(path("in.wav"));
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    const auto before = files();

    // Killed while it waits for the rest of its input: no file of any name stays.
    const pid_t pid =
        startChild({QUILLFEN_COMMAND, "render", path("pipe"), path("out.wav")}, "/dev/null");
    const int fd = open(path("pipe").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, wav.data(), wav.size() / 4), ssize_t(wav.size() / 4));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGKILL);
    EXPECT_EQ(waitChild(pid), 128 + SIGKILL);
    close(fd);
    EXPECT_EQ(files(), before);

    // Over the file size limit: one line naming OUT and why, and no file.
    const std::string errPath = folder.string() + ".err";
    const pid_t limited =
        startChild({QUILLFEN_COMMAND, "render", path("in.wav"), path("out.wav")}, errPath, [] {
            const rlimit limit{64 * 1024, 64 * 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    EXPECT_EQ(waitChild(limited), 1);
    const std::string err = bytesOf(errPath);
    fs::remove(errPath);
    EXPECT_TRUE(isOneLine(err)) << err;
    EXPECT_TRUE(contains(err, "out.wav: cannot be written (File too large")) << err;
    EXPECT_FALSE(contains(err, "in.wav")) << err;
    EXPECT_EQ(files(), before);
}

TEST_F(CommandLine, MessagesNameTheRealCause) {
    writeAudio("two.wav", testSignal(2 * 44100, 1), 44100);
    writeAudio("fast.wav", testSignal(1000, 2), 10000000);
    writeTyped(path("base.wav"), testSignal(100, 2), kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::string header = bytesOf(path("base.wav"));
    for (const auto& [name, rate] : {std::pair{"rate0.wav", 0u}, {"rate4g.wav", 4000000000u}}) {
        for (int i = 0; i < 4; ++i) // the sample rate: bytes 24 to 27, little-endian
            header[size_t(24 + i)] = char((rate >> (8 * i)) & 0xFF);
        writeBytes(path(name), header);
    }
    fs::create_symlink("loopB", path("loopA"));
    fs::create_symlink("loopA", path("loopB"));
    const std::string two = path("two.wav"), out = path("out.wav");
    expectRefusals({
        {"a rate the effect refuses",
         {"render", path("fast.wav"), out},
         1,
         "fast.wav: the effect refuses its sample rate of 10000000 Hz"},
        {"a rate of 0 Hz",
         {"render", path("rate0.wav"), out},
         1,
         "rate0.wav: its header gives a sample rate of 0 Hz"},
        {"a rate no file can have",
         {"render", path("rate4g.wav"), out},
         1,
         "rate4g.wav: its header gives a sample rate of 4000000000 Hz"},
        {"a time beyond any",
         {"render", two, out, "--automate", "wet@1e309=1"},
         2,
         "'1e309' is too large a time"},
        {"a point just past the end",
         {"render", two, out, "--tail", "0", "--automate", "wet@1.9999999=1"},
         2,
         "1.9999999 s is frame 88200, past the end of the render (its last frame, 88199, is at "
         "1.999977 s)"},
        {"a loop of links as input",
         {"render", path("loopA"), out},
         1,
         "loopA: cannot be opened (Too many levels of symbolic links)"},
        {"a file of the system",
         {"render", "/proc/self/status", out},
         1,
         "/proc/self/status: not an audio file"},
        {"a negative tail",
         {"render", two, out, "--tail", "-1"},
         2,
         "--tail -1: the tail is auto or 0 to 3600"},
    });
}

// The fmt chunk of a WAV: its size and format tag.
std::pair<uint32_t, unsigned> fmtChunk(const std::string& wav) {
    const size_t at = wav.find("fmt ");
    if (at == std::string::npos || at + 10 > wav.size()) return {0, 0};
    const auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(wav[at + i])); };
    return {byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24, byte(8) | byte(9) << 8};
}

TEST_F(CommandLine, OutputTypeAndSamplesFollowTheExtension) {
    writeAudio("in.wav", testSignal(4000, 2), kRate);
    const std::string in = path("in.wav");
    const struct {
        const char* name;
        std::vector<std::string> extra;
        int format;
    } cases[] = {
        {"out.wav", {}, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"out16.wav", {"--format", "pcm16"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {"out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"out.oga", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"render", in, path(c.name)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CommandResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readAudio(c.name).format, c.format);
    }
    // WAVs with the plain format chunk readers expect: floats with the extension size that
    // non-PCM formats carry, integers as PCM; sox reads both without a warning.
    EXPECT_EQ(fmtChunk(readText("out.wav")), (std::pair<uint32_t, unsigned>{18, 3}));
    EXPECT_EQ(fmtChunk(readText("out16.wav")), (std::pair<uint32_t, unsigned>{16, 1}));
    for (const char* name : {"out.wav", "out16.wav"}) {
        const CommandResult sox =
            quillfen::test::runChild({"sox", "-V2", path(name), "-n", "stat"});
        const std::string said = sox.out + sox.err;
        EXPECT_EQ(sox.status, 0) << said;
        EXPECT_TRUE(contains(said, "Samples read")) << said;
        EXPECT_FALSE(contains(said, "WARN")) << name << ": " << said;
    }
    // Ogg Vorbis in, FLAC out.
    const CommandResult r = run({"render", path("out.oga"), path("again.flac")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAudio("again.flac").format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    // A type that cannot hold the samples asked for is refused before anything is opened.
    const CommandResult refused = run({"render", in, path("x.flac"), "--format", "float"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(contains(refused.err, "cannot hold float samples")) << refused.err;
}

TEST_F(CommandLine, AutomationDenserThanTheUnitTakesPerRender) {
    // 600 points inside one 4096-frame block, more than the unit takes at once: the block is
    // cut, and the sound is what blocks small enough to need no cut give.
    const Planar input = testSignal(8000, 2);
    writeAudio("in.wav", input, kRate);
    std::vector<std::string> points;
    for (int i = 0; i < 600; ++i) {
        points.push_back("--automate");
        points.push_back("wet@" + std::to_string((1000 + 5 * i) / double(kRate)) + "=" +
                         std::to_string((i % 10) / 10.0));
    }
    std::vector<std::string> dense = {"render",  path("in.wav"), path("dense.wav"),
                                      "--block", "4096",         "--tail",
                                      "0",       "--set",        "tresh.length=0"};
    std::vector<std::string> small = {"render",  path("in.wav"), path("small.wav"),
                                      "--block", "64",           "--tail",
                                      "0",       "--set",        "tresh.length=0"};
    dense.insert(dense.end(), points.begin(), points.end());
    small.insert(small.end(), points.begin(), points.end());
    CommandResult r = run(dense);
    ASSERT_EQ(r.status, 0) << r.err;
    r = run(small);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAudio("dense.wav").channels, readAudio("small.wav").channels);
}

TEST_F(CommandLine, PointsAtOneFrameAreOnePointTheLastWins) {
    // 600 points of wet at one time (and two of delay-fb): the same render as their last
    // values alone.
    writeAudio("in.wav", testSignal(8000, 2), kRate);
    std::vector<std::string> many = {"render", path("in.wav"), path("many.wav"), "--tail",
                                     "0",      "--set",        "tresh.length=0"};
    for (int i = 0; i < 600; ++i)
        many.insert(many.end(), {"--automate", "wet@0.05=" + std::to_string((i % 10) / 10.0)});
    many.insert(many.end(), {"--automate", "wet@0.05=0.75", "--automate", "delay-fb@0.05=0.2",
                             "--automate", "delay-fb@0.05=0.9"});
    CommandResult r = run(many);
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"render", path("in.wav"), path("last.wav"), "--tail", "0", "--set", "tresh.length=0",
             "--automate", "wet@0.05=0.75", "--automate", "delay-fb@0.05=0.9"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAudio("many.wav").channels, readAudio("last.wav").channels);
}

TEST_F(CommandLine, TailIsAutomaticUnlessGiven) {
    const Planar input = testSignal(3000, 2);
    writeAudio("in.wav", input, 44100);
    const CommandResult info = run({"info", "--json"});
    ASSERT_EQ(info.status, 0);
    const double tail = std::stod(info.out.substr(info.out.find("\"tailSeconds\":") + 14));
    const size_t longest = 3000 + size_t(std::ceil(tail * 44100));
    for (const auto& [args, shortest, most] :
         {std::tuple{std::vector<std::string>{}, size_t(3000), longest},
          {std::vector<std::string>{"--tail", "auto"}, size_t(3000), longest},
          {std::vector<std::string>{"--tail", "0"}, size_t(3000), size_t(3000)},
          {std::vector<std::string>{"--tail", "0.1"}, size_t(3000 + 4410), size_t(3000 + 4410)}}) {
        std::vector<std::string> all = {"render", path("in.wav"), path("out.wav")};
        all.insert(all.end(), args.begin(), args.end());
        const CommandResult r = run(all);
        ASSERT_EQ(r.status, 0) << r.err;
        const size_t frames = readAudio("out.wav").channels[0].size();
        EXPECT_GE(frames, shortest);
        EXPECT_LE(frames, most);
    }
}

TEST_F(CommandLine, ProgressBarFitsANarrowTerminal) {
    writeAudio("in.wav", testSignal(200000, 2), kRate);
    // A long input name: the bar must still fit 40 columns.
    const std::string in = path(std::string(60, 'x') + ".wav");
    fs::rename(path("in.wav"), in);
    const std::string out = path("out.wav");
    const CommandResult r = quillfen::test::runOnTerminal(
        {QUILLFEN_COMMAND, "render", in, out, "--block", "16"}, 40, 10);
    const std::string& shown = r.out;
    EXPECT_EQ(r.status, 0) << shown;
    EXPECT_TRUE(contains(shown, "100.0%")) << shown;
    EXPECT_TRUE(contains(shown, "left")) << shown;
    // Every drawing, from one carriage return to the next, within 39 visible columns.
    size_t drawings = 0;
    for (size_t at = shown.find('\r'); at != std::string::npos; at = shown.find('\r', at + 1)) {
        const size_t end = std::min(shown.find('\r', at + 1), shown.find('\n', at + 1));
        std::string line = shown.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        const size_t erase = line.find("\x1b[K");
        if (erase != std::string::npos) line.erase(erase);
        size_t columns = 0;
        for (unsigned char c : line)
            columns += (c & 0xC0) != 0x80;
        if (columns == 0) continue;
        ++drawings;
        EXPECT_LE(columns, 39u) << line;
    }
    EXPECT_GT(drawings, 0u);
}

} // namespace
