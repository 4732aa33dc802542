// quillfen render and its files: inputs that end early, destinations that are not plain
// files, output types chosen by extension, interruptions, the tail and the progress bar.
#include "CommandTestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kFileRate = 48000;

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

int waitStatus(pid_t pid) {
    return waitChild(pid);
}

// Starts the command with args, standard error into errPath, after setup() in the child.
pid_t spawn(const std::vector<std::string>& args, const std::string& errPath,
            const std::function<void()>& setup = {}) {
    std::vector<std::string> argv{QUILLFEN_COMMAND};
    argv.insert(argv.end(), args.begin(), args.end());
    return startChild(argv, errPath, setup);
}
std::string bytesOf(const std::string& path) {
    return quillfen::test::readBytes(path);
}

// In a child about to run the command: the fault library (tests/support/FaultShim.cpp) is
// loaded with it, its faults chosen by the environment.
void preloadFaultLibrary() {
    setenv("LD_PRELOAD", QUILLFEN_FAULT_SHIM, 1);
    // In a sanitizer build the sanitizer's runtime must otherwise be loaded first.
    const char* given = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(given ? given : "") + ":verify_asan_link_order=0").c_str(),
           1);
}

// How launch() starts the command: in a folder, with more environment, preloading the fault
// library (tests/support/FaultShim.cpp) with its faults, as another user, standard output
// to a given file, with /tmp read-only in a mount namespace of its own.
struct Launch {
    std::string directory;
    std::vector<std::pair<std::string, std::string>> environment;
    bool preloadFaults = false;
    uid_t user = 0; // 0: ours
    std::string standardOutput;
    bool readOnlyTmp = false;
};

// The exit status a child gives when it could not set itself up as asked.
constexpr int kNotArranged = 125;

// Runs the command as how says; the outputs are captured unless standard output goes to a
// file. status is kNotArranged when the system refused an arrangement (a mount, say).
CommandResult launch(const Launch& how, const std::vector<std::string>& args,
                     const std::string& scratch) {
    const std::string outPath = scratch + ".launch-out", errPath = scratch + ".launch-err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        const int out =
            open(how.standardOutput.empty() ? outPath.c_str() : how.standardOutput.c_str(),
                 O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || out < 0 || err < 0) _exit(kNotArranged);
        dup2(null, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!how.directory.empty() && chdir(how.directory.c_str()) != 0) _exit(kNotArranged);
        // /tmp made read-only where it is, by a read-only bind of itself: what lies in it (the
        // command itself, when the tree was built there) stays readable, and the working
        // folder, entered before, stays on the writable mount beneath.
        if (how.readOnlyTmp &&
            (unshare(CLONE_NEWNS) != 0 ||
             mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount("/tmp", "/tmp", nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
             mount(nullptr, "/tmp", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0))
            _exit(kNotArranged);
        for (const auto& [name, value] : how.environment)
            setenv(name.c_str(), value.c_str(), 1);
        if (how.preloadFaults) preloadFaultLibrary();
        if (how.user != 0 &&
            (setgroups(0, nullptr) != 0 || setgid(how.user) != 0 || setuid(how.user) != 0))
            _exit(kNotArranged);
        std::vector<char*> argv{const_cast<char*>(QUILLFEN_COMMAND)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(QUILLFEN_COMMAND, argv.data());
        _exit(127);
    }
    CommandResult result{waitStatus(pid), bytesOf(outPath), bytesOf(errPath)};
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
}

// Whether the process pid holds open a file whose path (as /proc shows it: a file without a
// name ends in " (deleted)") is one that which accepts.
bool holdsOpen(pid_t pid, const std::function<bool(const std::string&)>& which) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const fs::path target = fs::read_symlink(fd.path(), ec);
        if (!ec && which(target.string())) return true;
    }
    return false;
}

// Waits (at most 20 s) until ready() holds; whether it did.
bool waitUntil(const std::function<bool()>& ready) {
    for (int i = 0; i < 20000; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST_F(CommandLine, InputThatEndsEarlyFailsUnlessPartKept) {
    const Planar input = testSignal(20000, 2);
    writeTyped(path("whole.flac"), input, kFileRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeTyped(path("whole.wav"), input, kFileRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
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
    writeTyped(path("whole.ogg"), testSignal(400000, 2), kFileRate,
               SF_FORMAT_OGG | SF_FORMAT_VORBIS);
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
    writeTyped(path("in.wav"), input, kFileRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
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
                // The next piece only once this one has been read.
                const bool taken = waitUntil([&] {
                    int queued = 0;
                    return ioctl(fd, FIONREAD, &queued) == 0 && queued == 0;
                });
                if (!taken) break;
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

// A character device that is neither a terminal nor a pipe may never end: as IN or as the
// key it is refused before anything is read. (Run under a file size limit, so that a command
// that copied it would stop at the limit instead of filling the disk.)
TEST_F(CommandLine, EndlessDevicesAreRefusedAsInputs) {
    writeAudio("in.wav", testSignal(1000, 2), kFileRate);
    const auto before = files();
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"render", "/dev/zero", path("out.wav")}, "/dev/zero: is a character device"},
        {{"render", path("in.wav"), path("out.wav"), "--key", "/dev/urandom"},
         "/dev/urandom: is a character device"},
        {{"trigger", path("in.wav"), "--key", "/dev/zero"}, "/dev/zero: is a character device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> argv = {QUILLFEN_COMMAND};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        quillfen::test::ChildOptions options;
        options.setup = [] {
            const rlimit limit{64 << 20, 64 << 20};
            setrlimit(RLIMIT_FSIZE, &limit);
        };
        const CommandResult r = quillfen::test::runChild(argv, options);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(isOneLine(r.err)) << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_EQ(files(), before);
    }
}

TEST_F(CommandLine, DestinationsThatAreNotPlainFiles) {
    writeAudio("in.wav", testSignal(1000, 2), kFileRate);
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
}

TEST_F(CommandLine, ReplacingKeepsLinksModeAndOwner) {
    writeAudio("in.wav", testSignal(1000, 2), kFileRate);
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
    writeAudio("self.wav", testSignal(1000, 2), kFileRate);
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

// A WAV header as writers into a pipe leave it: the sizes they could not go back to fill in,
// the RIFF size and the data size (the same unless given).
std::string streamingHeader(std::string wav, uint32_t riffSize, uint32_t dataSize = 0) {
    const auto put = [&wav](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav[at + size_t(i)] = char(v >> (8 * i));
    };
    put(4, riffSize);
    const size_t data = wav.find("data");
    put(data + 4, dataSize ? dataSize : riffSize);
    return wav;
}

TEST_F(CommandLine, StandardInputOfAnyTypeAndStandardOutput) {
    // Whatever arrives on standard input (a pipe, where nothing can seek) renders as the same
    // file would: types whose readers seek, and WAVs whose header leaves the length open.
    const Planar input = testSignal(6000, 2);
    writeTyped(path("in.wav"), input, kFileRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeTyped(path("in.flac"), input, kFileRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeTyped(path("in.ogg"), input, kFileRate, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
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
        // sox's own placeholders, sizes near 2 GiB.
        {"WAV as sox writes it into a pipe", streamingHeader(wav, 0x7ffff048, 0x7ffff024), "-"},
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
    // A regular file could have had its header filled in: one that promises more than it holds
    // ends early, whatever the sizes.
    writeBytes(path("short.wav"), streamingHeader(wav, 0x7ffff048, 0x7ffff024));
    const CommandResult cut = run({"render", path("short.wav"), path("out.wav"), "--tail", "0"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_TRUE(contains(cut.err, "short.wav: the file ends before the audio its header promises"))
        << cut.err;
    EXPECT_FALSE(fs::exists(path("out.wav")));
    fs::remove(path("short.wav"));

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
    writeTyped(path("in.wav"), input, kFileRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string wav = bytesOf(path("in.wav"));
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    const auto before = files();

    // Killed while it waits for the rest of its input: no file of any name stays.
    const pid_t pid =
        startChild({QUILLFEN_COMMAND, "render", path("pipe"), path("out.wav")}, "/dev/null");
    const int fd = open(path("pipe").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, wav.data(), wav.size() / 4), ssize_t(wav.size() / 4));
    // Killed once it has taken in what the pipe holds and waits for more.
    EXPECT_TRUE(waitUntil([&] {
        int unread = -1;
        return ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
    }));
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
    writeTyped(path("base.wav"), testSignal(100, 2), kFileRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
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
    writeAudio("in.wav", testSignal(4000, 2), kFileRate);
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
    writeAudio("in.wav", input, kFileRate);
    std::vector<std::string> points;
    for (int i = 0; i < 600; ++i) {
        points.push_back("--automate");
        points.push_back("wet@" + std::to_string((1000 + 5 * i) / double(kFileRate)) + "=" +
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
    writeAudio("in.wav", testSignal(8000, 2), kFileRate);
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
    // The default settings: the echo opens after a second of hold and dies away slowly.
    const Planar input = testSignal(3000, 2);
    const float floor = float(std::pow(10.0, -90.0 / 20));
    for (const int rate : {44100, 96000}) {
        SCOPED_TRACE(rate);
        writeAudio("in.wav", input, rate);
        // The effect on the input and 30 s of silence; the automatic tail ends after its last
        // frame at or above -90 dBFS.
        Planar padded = input;
        for (auto& channel : padded)
            channel.resize(channel.size() + size_t(30 * rate), 0.0f);
        Planar expected = ReferenceEffect().process(padded, 2);
        size_t end = expected[0].size();
        while (end > 3000 && std::fabs(expected[0][end - 1]) < floor &&
               std::fabs(expected[1][end - 1]) < floor)
            --end;
        ASSERT_GT(end, 3000u + size_t(rate)); // the echo sounds in the tail
        ASSERT_LT(end, expected[0].size());   // and dies within 30 s
        for (auto& channel : expected)
            channel.resize(end);
        for (const auto& [args, frames] :
             {std::pair{std::vector<std::string>{}, end},
              {std::vector<std::string>{"--tail", "auto"}, end},
              {std::vector<std::string>{"--tail", "0"}, size_t(3000)},
              {std::vector<std::string>{"--tail", "0.1"}, size_t(3000 + rate / 10)}}) {
            SCOPED_TRACE(args.empty() ? "no --tail" : args[1]);
            std::vector<std::string> all = {"render", path("in.wav"), path("out.wav")};
            all.insert(all.end(), args.begin(), args.end());
            const CommandResult r = run(all);
            ASSERT_EQ(r.status, 0) << r.err;
            const Planar out = readAudio("out.wav").channels;
            ASSERT_EQ(out[0].size(), frames);
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < frames; ++i)
                    ASSERT_NEAR(out[c][i], expected[c][i], 1e-6f)
                        << "channel " << c << ", frame " << i;
        }
    }
}

TEST_F(CommandLine, ProgressBarFitsANarrowTerminal) {
    writeAudio("in.wav", testSignal(200000, 2), kFileRate);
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

namespace {

// A hard-linked OUT is rewritten in place; without room for the new content the old one stays
// whole under every name, also when OUT is IN. Here the fault library takes the room away.
// A signal that would end the command while it rewrites a hard-linked OUT in place waits for
// the rewrite: every name holds the whole new file. The fault library makes the rewrite slow
// enough to be interrupted.
TEST_F(CommandLine, ASignalDuringTheRewriteOfAHardLinkedOutLeavesItWhole) {
    writeAudio("in.wav", testSignal(96000, 2), kFileRate);
    ASSERT_EQ(run({"render", path("in.wav"), path("expected.wav"), "--tail", "0"}).status, 0);
    const std::string expected = readText("expected.wav");
    writeText("out.wav", "old");
    fs::create_hard_link(path("out.wav"), path("out-too.wav"));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        writeText("out.wav", "old");
        const pid_t pid = spawn({"render", path("in.wav"), path("out.wav"), "--tail", "0"},
                                folder.string() + ".err", [] {
                                    preloadFaultLibrary();
                                    setenv("QUILLFEN_FAULT_SLOW_DISK", "50000", 1);
                                });
        // The rewrite has begun once OUT's first bytes have changed (opening OUT, taking its
        // lock and reserving room come before and change nothing).
        EXPECT_TRUE(waitUntil([&] { return readText("out.wav") != "old"; }));
        kill(pid, signal);
        waitStatus(pid);
        EXPECT_TRUE(readText("out.wav") == expected) << "out.wav is not the whole new file";
        EXPECT_TRUE(readText("out-too.wav") == expected) << "out-too.wav is not the whole new file";
    }
    fs::remove(folder.string() + ".err");
}

TEST_F(CommandLine, NoRoomLeavesAHardLinkedOutWhole) {
    writeAudio("in.wav", testSignal(20000, 2), kFileRate);
    fs::create_hard_link(path("in.wav"), path("in-too.wav"));
    writeText("out.wav", "old");
    fs::create_hard_link(path("out.wav"), path("out-too.wav"));
    const std::string input = bytesOf(path("in.wav"));
    const auto before = files();
    Launch full;
    full.preloadFaults = true;
    full.environment = {{"QUILLFEN_FAULT_DISK_FULL", "1"}};
    for (const char* out : {"out.wav", "in.wav"}) {
        SCOPED_TRACE(out);
        const CommandResult r =
            launch(full, {"render", path("in.wav"), path(out), "--tail", "0"}, folder.string());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(isOneLine(r.err)) << r.err;
        EXPECT_TRUE(contains(r.err, std::string(out) + ": cannot be replaced (No space left on "
                                                       "device); it is unchanged"))
            << r.err;
    }
    EXPECT_EQ(readText("out.wav"), "old");
    EXPECT_EQ(readText("out-too.wav"), "old");
    EXPECT_EQ(bytesOf(path("in.wav")), input);
    EXPECT_EQ(bytesOf(path("in-too.wav")), input);
    EXPECT_EQ(files(), before);
}

// The same on a real file system too small for the new content twice: a 16-bit input
// rendered onto itself as float, twice as long. The new file fits beside the old one; the
// rewrite in place needs room for the new content once more.
TEST_F(CommandLine, AFullFileSystemLeavesAHardLinkedOutWhole) {
    const fs::path disk = folder / "disk";
    fs::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=800k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno)
                     << "); NoRoomLeavesAHardLinkedOutWhole covers this through the fault library";
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk.string()};
    const std::string in = (disk / "in.wav").string();
    writeTyped(in, testSignal(60000, 2), kFileRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    fs::create_hard_link(in, disk / "in-too.wav");
    const std::string before = bytesOf(in);

    const CommandResult r = run({"render", in, in, "--tail", "0"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(isOneLine(r.err)) << r.err;
    EXPECT_TRUE(contains(r.err, "in.wav: cannot be replaced (No space left on device)")) << r.err;
    EXPECT_EQ(bytesOf(in), before);
    EXPECT_EQ(bytesOf((disk / "in-too.wav").string()), before);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(disk))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"in.wav", "in-too.wav"}));
}

// Renders that end together into one hard-linked OUT: each waits for the one rewriting it, and
// the file ends as one of them whole, never pieces of several.
TEST_F(CommandLine, ConcurrentRendersIntoOneHardLinkedOutEndAsOneWhole) {
    // 8 MB a render: many of the pieces in which the file is copied.
    writeTyped(path("in.wav"), testSignal(1000000, 2), kFileRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string wav = bytesOf(path("in.wav"));
    constexpr int kRenders = 5;
    const auto args = [&](int k, const std::string& in, const std::string& out) {
        // Files that differ from their first samples on.
        const std::string volume = "outvol=" + std::to_string(0.5 + 0.1 * k);
        return std::vector<std::string>{"render", path(in), path(out), "--tail",
                                        "0",      "--set",  volume};
    };
    std::vector<std::string> expected;
    for (int k = 0; k < kRenders; ++k) {
        ASSERT_EQ(run(args(k, "in.wav", "expected.wav")).status, 0);
        expected.push_back(readText("expected.wav"));
    }
    writeText("out.wav", "old");
    fs::create_hard_link(path("out.wav"), path("out-too.wav"));
    for (int k = 0; k < kRenders; ++k)
        ASSERT_EQ(mkfifo(path("pipe" + std::to_string(k)).c_str(), 0600), 0);
    // Each render reads its input from a pipe, all of it but the end; once every one has
    // read that, the ends go in, so that the renders finish, and replace OUT, together. The
    // first one's disk is made slow by the fault library: the others' copies into OUT start
    // while its copy goes on, and overtake it.
    const size_t end = wav.size() - 4096;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<pid_t> renders;
        std::vector<int> pipes;
        for (int k = 0; k < kRenders; ++k) {
            const std::string name = "pipe" + std::to_string(k);
            renders.push_back(spawn(args(k, name, "out.wav"), folder.string() + ".err", [k] {
                preloadFaultLibrary();
                setenv("QUILLFEN_FAULT_SLOW_DISK", k == 0 ? "10000" : "0", 1);
            }));
            // Not inherited by the renders spawned next, which would keep the pipe open.
            pipes.push_back(open(path(name).c_str(), O_WRONLY | O_CLOEXEC));
            ASSERT_GE(pipes.back(), 0);
        }
        std::vector<std::thread> feeders;
        for (const int fd : pipes)
            feeders.emplace_back([&, fd] {
                for (size_t at = 0; at < end;) {
                    const ssize_t n = write(fd, wav.data() + at, end - at);
                    ASSERT_GT(n, 0);
                    at += size_t(n);
                }
            });
        for (std::thread& t : feeders)
            t.join();
        EXPECT_TRUE(waitUntil([&] {
            return std::all_of(pipes.begin(), pipes.end(), [](int fd) {
                int unread = -1;
                return ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
            });
        }));
        // The slowest first; the others once it is rewriting OUT.
        const auto finish = [&](int fd) {
            EXPECT_EQ(write(fd, wav.data() + end, wav.size() - end), ssize_t(wav.size() - end));
            close(fd);
        };
        finish(pipes[0]);
        EXPECT_TRUE(waitUntil([&] {
            return holdsOpen(renders[0],
                             [&](const std::string& p) { return p == path("out.wav"); });
        }));
        for (int k = 1; k < kRenders; ++k)
            finish(pipes[size_t(k)]);
        for (pid_t pid : renders)
            EXPECT_EQ(waitStatus(pid), 0);
        const std::string result = readText("out.wav");
        EXPECT_NE(std::find(expected.begin(), expected.end(), result), expected.end())
            << "out.wav holds no one render whole";
        EXPECT_EQ(readText("out-too.wav"), result);
    }
    fs::remove(folder.string() + ".err");
}

// Output that cannot be written (a full disk) is a failure of every command that prints.
TEST_F(CommandLine, StandardOutputThatCannotBeWrittenFails) {
    writeAudio("in.wav", testSignal(4000, 2), kFileRate);
    ASSERT_EQ(run({"preset", "save", path("p.aupreset")}).status, 0);
    Launch toFull;
    toFull.standardOutput = "/dev/full";
    const std::vector<std::string> commands[] = {
        {"info"},
        {"info", "--json"},
        {"preset", "show", path("p.aupreset")},
        {"preset", "list"},
        {"trigger", path("in.wav"), "--spans", "-"},
        {"render", path("in.wav"), path("out.wav"), "--tail", "0"},
        {"--help"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        const CommandResult r = launch(toFull, args, folder.string());
        EXPECT_EQ(r.status, 1) << r.err;
        // The last line (the trigger reports on standard error when its spans go out).
        const std::string said = "standard output cannot be written (No space left on device)\n";
        EXPECT_TRUE(r.err.size() >= said.size() &&
                    r.err.compare(r.err.size() - said.size(), said.size(), said) == 0)
            << r.err;
    }
}

// Bypassed, the effect copies every finite sample; a NaN or an infinity becomes 0, in every
// output format.
TEST_F(CommandLine, BypassCopiesFiniteSamplesAndZeroesTheRest) {
    Planar input = testSignal(3000, 2);
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf};
    for (size_t i = 100; i < 3000; i += 211)
        input[i % 2][i] = specials[i % 3];
    writeAudio("in.wav", input, kFileRate);
    const struct {
        const char* name;
        const char* format;
        float step;
    } outputs[] = {{"out.wav", "float", 0.0f},
                   {"out16.wav", "pcm16", 1.0f / 32768},
                   {"out.flac", "pcm24", 1.0f / 8388608},
                   {"out16.flac", "pcm16", 1.0f / 32768}};
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.name);
        const CommandResult r = run({"render", path("in.wav"), path(o.name), "--bypass", "--tail",
                                     "0", "--format", o.format});
        ASSERT_EQ(r.status, 0) << r.err;
        const Planar out = readAudio(o.name).channels;
        ASSERT_EQ(out.size(), 2u);
        ASSERT_EQ(out[0].size(), 3000u);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < 3000; ++i) {
                const float x = input[c][i];
                if (!std::isfinite(x))
                    ASSERT_EQ(out[c][i], 0.0f) << "channel " << c << ", frame " << i;
                else
                    ASSERT_NEAR(out[c][i], x, o.step) << "channel " << c << ", frame " << i;
            }
    }
}

// An automatic tail goes on while the echo sounds, for 30 s at most at any sample rate; an
// echo that sounds on there (feedback 1, the trigger open in silence) fades out over the last
// 50 ms, and a warning says so.
TEST_F(CommandLine, AnAutomaticTailEndsAtThirtySecondsFadingOut) {
    for (const int rate : {44100, 96000}) {
        SCOPED_TRACE(rate);
        // A second of input: the line (half a second) is full of sound, no gap in it.
        const size_t frames = size_t(rate);
        writeAudio("in.wav", testSignal(frames, 1), rate);
        const CommandResult r =
            run({"render", path("in.wav"), path("out.wav"), "--set", "delay-fb=1", "--set",
                 "direction=down", "--set", "threshold=0.1", "--set", "tresh.length=0"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(isOneLine(r.err)) << r.err;
        EXPECT_TRUE(contains(r.err, "out.wav: the echo still sounds at -")) << r.err;
        EXPECT_TRUE(contains(r.err, " dBFS at the 30 s limit of an automatic tail, and fades out "
                                    "over its last 50 ms; --tail SECONDS renders a longer one"))
            << r.err;
        const std::vector<float> out = readAudio("out.wav").channels[0];
        const size_t limit = frames + size_t(30 * rate), fade = size_t(rate) / 20;
        ASSERT_LE(out.size(), limit);
        ASSERT_GT(out.size(), limit - fade);
        // Each 5 ms of the fade no louder than the line from full level to 0 allows.
        const auto peak = [&](size_t from, size_t to) {
            float p = 0;
            for (size_t i = from; i < std::min(to, out.size()); ++i)
                p = std::max(p, std::fabs(out[i]));
            return p;
        };
        const float before = peak(limit - 2 * fade, limit - fade);
        EXPECT_GT(before, 0.01f);
        for (size_t at = limit - fade; at < out.size(); at += fade / 10)
            EXPECT_LE(peak(at, at + fade / 10), 1.1f * before * float(limit - at) / float(fade))
                << "frame " << at;
    }
}

// A thread or an allocation the system refuses ends the command with one line that says
// what was refused and a failure status, never an abort; OUT stays as it was. Each thread
// of a render is refused in turn, and allocations of a sweep of sizes.
TEST_F(CommandLine, RefusedThreadsAndMemoryEndTheCommandWithOneLine) {
    writeAudio("in.wav", testSignal(48000, 2), kFileRate);
    writeText("out.wav", "old");
    const auto before = files();
    const auto refused = [&](const char* fault, const std::string& value, const std::string& says) {
        SCOPED_TRACE(std::string(fault) + "=" + value);
        writeText("out.wav", "old");
        Launch how;
        how.preloadFaults = true;
        how.environment = {{fault, value}};
        const CommandResult r =
            launch(how, {"render", path("in.wav"), path("out.wav")}, folder.string());
        if (r.status == 0) return false;
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(isOneLine(r.err)) << r.err;
        EXPECT_TRUE(contains(r.err, "quillfen render: ")) << r.err;
        EXPECT_TRUE(contains(r.err, says)) << r.err;
        EXPECT_TRUE(readText("out.wav") == "old") << "OUT changed";
        EXPECT_EQ(files(), before);
        return true;
    };
    int threads = 0;
    while (threads < 8 && refused("QUILLFEN_FAULT_THREADS", std::to_string(threads),
                                  "cannot start a thread: Resource temporarily unavailable"))
        ++threads;
    EXPECT_GE(threads, 2) << "the render starts threads of its own";
    EXPECT_LT(threads, 8);
#ifndef QUILLFEN_TEST_SANITIZED // a sanitizer's allocator serves the program there
    for (const size_t bytes : {4096, 65536, 131072, 1 << 20, 1 << 24})
        refused("QUILLFEN_FAULT_MEMORY", std::to_string(bytes), "out of memory");
#endif
}

// A short sound under full feedback echoes as bursts with gaps shorter than the second of
// quiet that ends a tail: where the 30 s limit falls in a gap the echo still sounds, so the
// file runs to the limit, fades there and warns, at any rate and wherever the limit falls.
TEST_F(CommandLine, AnEchoWithGapsStillSoundsAtTheTailsLimit) {
    const struct {
        int rate;
        std::vector<std::string> delay; // the default: 22050 samples at any rate
    } cases[] = {
        {8000, {"--set", "timing=seconds", "--set", "delay-len=700ms"}},
        {44100, {"--set", "timing=seconds", "--set", "delay-len=700ms"}},
        {48000, {}},
        {96000, {}},
        {192000, {"--set", "timing=seconds", "--set", "delay-len=700ms"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        // 50 ms of white noise at half scale.
        const size_t frames = size_t(c.rate) / 20;
        Planar burst(1, std::vector<float>(frames));
        uint32_t seed = 1;
        for (float& x : burst[0]) {
            seed = seed * 1664525u + 1013904223u;
            x = 0.5f * (float(seed >> 8) / float(1u << 23) - 1.0f);
        }
        writeAudio("in.wav", burst, c.rate);
        std::vector<std::string> args = {"render",      path("in.wav"), path("out.wav"), "--set",
                                         "delay-fb=1",  "--set",        "wet=1",         "--set",
                                         "threshold=1", "--set",        "tresh.length=0"};
        args.insert(args.end(), c.delay.begin(), c.delay.end());
        const CommandResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(isOneLine(r.err)) << r.err;
        EXPECT_TRUE(contains(r.err, "out.wav: the echo still sounds at -")) << r.err;
        EXPECT_TRUE(contains(r.err, " dBFS at the 30 s limit of an automatic tail")) << r.err;
        const std::vector<float> out = readAudio("out.wav").channels[0];
        const size_t limit = frames + size_t(30 * c.rate), fade = size_t(c.rate) / 20;
        ASSERT_LE(out.size(), limit);
        ASSERT_GT(out.size(), limit - fade);
        const auto peak = [&](size_t from, size_t to) {
            float p = 0;
            for (size_t i = from; i < std::min(to, out.size()); ++i)
                p = std::max(p, std::fabs(out[i]));
            return p;
        };
        // An echo within the last second, and nothing louder than the fade's line allows.
        const float before = peak(limit - size_t(c.rate), limit - fade);
        EXPECT_GT(before, 0.1f);
        for (size_t at = limit - fade; at < out.size(); at += fade / 10)
            EXPECT_LE(peak(at, at + fade / 10), 1.1f * before * float(limit - at) / float(fade))
                << "frame " << at;
    }
}

// The quiet end of a tail waits in a temporary file: in TMPDIR, or /tmp, and where that fails
// (here /tmp is read-only and TMPDIR is not a folder), beside OUT.
TEST_F(CommandLine, TheTailsTemporaryFileFollowsTmpdirOrGoesBesideOut) {
    writeAudio("in.wav", testSignal(3000, 2), 44100);
    ASSERT_EQ(run({"render", path("in.wav"), path("expected.wav")}).status, 0);
    const std::string expected = readText("expected.wav");
    fs::create_directory(path("spill"));
    writeText("not-a-folder", "");
    const auto before = files();
    for (const char* tmpdir : {"", "spill", "not-a-folder"}) {
        SCOPED_TRACE(std::string("TMPDIR=") + tmpdir);
        Launch how;
        how.directory = folder.string();
        how.readOnlyTmp = true;
        how.environment = {{"TMPDIR", tmpdir}};
        const CommandResult r = launch(how, {"render", "in.wav", "out.wav"}, folder.string());
        if (r.status == kNotArranged)
            GTEST_SKIP() << "no mount namespace with a read-only /tmp can be made here";
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readText("out.wav"), expected);
        fs::remove(path("out.wav"));
        EXPECT_EQ(files(), before);
    }
}

// A link planted by another user in a shared sticky folder (as /tmp is) is not followed, as
// the kernel's protected-symlinks rule would not follow it; the folder owner's and our own
// links are.
TEST_F(CommandLine, ALinkOfAnotherUserInASharedFolderIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "links of another user can only be made by root";
    writeAudio("in.wav", testSignal(1000, 2), kFileRate);
    fs::create_directory(path("shared"));
    ASSERT_EQ(chmod(path("shared").c_str(), 01777), 0);
    fs::create_directory(path("plain"));
    ASSERT_EQ(chmod(path("plain").c_str(), 0777), 0);
    const struct {
        const char* link;
        uid_t owner;
        bool followed;
    } cases[] = {{"shared/out.wav", 65534, false},
                 {"shared/mine.wav", 0, true},
                 {"plain/out.wav", 65534, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        writeText("victim.wav", "precious");
        fs::create_symlink("../victim.wav", path(c.link));
        ASSERT_EQ(lchown(path(c.link).c_str(), c.owner, c.owner), 0);
        const CommandResult r = run({"render", path("in.wav"), path(c.link)});
        if (c.followed) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(readText("victim.wav"), "precious");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(isOneLine(r.err)) << r.err;
            EXPECT_TRUE(contains(r.err, std::string(c.link) +
                                            ": a symbolic link of another user (uid 65534) in "
                                            "the shared folder"))
                << r.err;
            EXPECT_EQ(readText("victim.wav"), "precious");
        }
        EXPECT_TRUE(fs::is_symlink(path(c.link)));
    }
}

// What only a user without root's rights meets: an input it may not read, an OUT it may not
// write. Run as root, the command runs as nobody in a child, so these checks run in CI too.
TEST_F(CommandLine, FilesTheUserMayNotReadOrWrite) {
    Launch how;
    if (geteuid() == 0) {
        how.user = 65534;
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    }
    writeAudio("in.wav", testSignal(1000, 2), kFileRate);
    writeAudio("secret.wav", testSignal(1000, 2), kFileRate);
    fs::permissions(path("secret.wav"), fs::perms::none);
    writeText("readonly.wav", "old");
    fs::permissions(path("readonly.wav"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto before = files();
    const struct {
        std::string in, out, says;
    } cases[] = {
        {path("secret.wav"), path("out.wav"), "secret.wav: cannot be read (Permission denied)"},
        {path("in.wav"), path("readonly.wav"),
         "readonly.wav: you may not write it (Permission denied)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const CommandResult r = launch(how, {"render", c.in, c.out}, folder.string());
        ASSERT_NE(r.status, kNotArranged);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(isOneLine(r.err)) << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_EQ(files(), before);
    }
    EXPECT_EQ(readText("readonly.wav"), "old");
}

// While the release holds the trigger open, an echo that comes back after a silence longer
// than the automatic tail waits for is still rendered: the tail the effect reports covers the
// detector's release and the fade. Here a burst's echoes return each second while the peak
// detector falls from 0.5 to the threshold over 3.2 s; the automatic tail ends after the last
// of them, as a render of the input padded with silence shows.
TEST_F(CommandLine, AnAutomaticTailHoldsTheEchoesTheReleaseKeepsOpen) {
    constexpr int kTailRate = 44100;
    constexpr size_t kBurst = 1000, kInput = 2000;
    Planar input(2, std::vector<float>(kInput, 0.0f));
    for (auto& channel : input)
        std::fill(channel.begin(), channel.begin() + kBurst, 0.5f);
    writeAudio("in.wav", input, kTailRate);
    Planar padded = input;
    for (auto& channel : padded)
        channel.resize(kInput + 6 * kTailRate, 0.0f);
    writeAudio("padded.wav", padded, kTailRate);
    const std::vector<std::string> settings = {
        "--set", "wet=1",         "--set", "delay-len=1",    "--set", "delay-fb=0.5",
        "--set", "direction=up",  "--set", "threshold=0.1",  "--set", "tresh.length=1smp",
        "--set", "detector=peak", "--set", "release=2000ms", "--set", "fade=50ms"};
    const auto render = [&](const std::string& in, const std::string& out,
                            const std::string& tail) {
        std::vector<std::string> args = {"render", path(in), path(out), "--tail", tail};
        args.insert(args.end(), settings.begin(), settings.end());
        const CommandResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return readAudio(out).channels;
    };
    Planar expected = render("padded.wav", "whole.wav", "0");
    ASSERT_EQ(expected.size(), 2u);
    const float floor = float(std::pow(10.0, -90.0 / 20));
    size_t end = expected[0].size();
    while (end > 0 && std::fabs(expected[0][end - 1]) < floor &&
           std::fabs(expected[1][end - 1]) < floor)
        --end;
    ASSERT_GT(end, size_t(3 * kTailRate)); // the third echo sounds
    ASSERT_LT(end, size_t(4 * kTailRate)); // the fourth comes after the trigger has closed
    for (auto& channel : expected)
        channel.resize(end);
    EXPECT_TRUE(samplesMatch(render("in.wav", "auto.wav", "auto"), expected));
}

// Where the file system offers no unnamed files the output is written under a hidden name
// beside OUT; an interruption by any of the signals a user sends removes it and leaves OUT,
// here the input itself with another name, as it was.
TEST_F(CommandLine, InterruptedUnderAHiddenNameLosesNothing) {
    writeTyped(path("in.wav"), testSignal(1000000, 1), kFileRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    fs::create_hard_link(path("in.wav"), path("in-too.wav"));
    const std::string input = bytesOf(path("in.wav"));
    const auto before = files();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t pid = fork();
        if (pid == 0) {
            preloadFaultLibrary();
            setenv("QUILLFEN_FAULT_NO_TMPFILE", "1", 1);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0), dup2(null, 1), dup2(null, 2);
            // One frame a render: slow enough to be interrupted mid-file.
            execl(QUILLFEN_COMMAND, QUILLFEN_COMMAND, "render", path("in.wav").c_str(),
                  path("in.wav").c_str(), "--block", "1", nullptr);
            _exit(127);
        }
        const auto hidden = [&] {
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().filename().string().rfind(".in.wav.", 0) == 0) return true;
            return false;
        };
        ASSERT_TRUE(waitUntil(hidden));
        kill(pid, signal);
        EXPECT_EQ(waitStatus(pid), 128 + signal);
        EXPECT_EQ(files(), before);
        EXPECT_EQ(bytesOf(path("in.wav")), input);
        EXPECT_EQ(bytesOf(path("in-too.wav")), input);
    }
}

// A key changes nothing while the trigger listens to the input (every sample as without it);
// with listen=key the trigger hears the key's mono mix, sample for sample as the algorithm
// says, here of a key whose left channel is silent. A key that cannot be heard frame for frame
// is refused.
TEST_F(CommandLine, AKeyIsHeardOnlyWithListenKeyAndRefusedWhereItCannotBe) {
    const Planar input = testSignal(30000, 2);
    writeAudio("in.wav", input, kFileRate);
    // Left silent, right twice as loud as the input: the mono mix is as loud as the input.
    Planar key = testSignal(20000, 1);
    std::reverse(key[0].begin(), key[0].end());
    for (float& sample : key[0])
        sample *= 2.0f;
    key.insert(key.begin(), std::vector<float>(key[0].size(), 0.0f));
    writeAudio("key.wav", key, kFileRate);
    const std::vector<std::string> trigger = {
        "--set", "threshold=0.3", "--set", "tresh.length=0.001", "--set", "direction=1"};
    const auto render = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {"render", path("in.wav"), path(out)};
        args.insert(args.end(), trigger.begin(), trigger.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const CommandResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return readAudio(out).channels;
    };
    const Planar plain = render("plain.wav", {});
    EXPECT_EQ(render("unheard.wav", {"--key", path("key.wav")}), plain);
    EXPECT_EQ(render("input.wav", {"--key", path("key.wav"), "--set", "listen=input"}), plain);
    ReferenceEffect reference;
    reference.value[ReferenceEffect::kThreshold] = 0.3f;
    reference.value[ReferenceEffect::kTreshLength] = 0.001f;
    reference.value[ReferenceEffect::kDirection] = 1.0f;
    reference.key = key;
    const Planar keyed =
        render("keyed.wav", {"--key", path("key.wav"), "--set", "listen=key", "--tail", "0"});
    EXPECT_TRUE(samplesMatch(keyed, reference.process(input, 2)));
    EXPECT_FALSE(samplesMatch(keyed, render("plain-cut.wav", {"--tail", "0"})))
        << "the key did not change what the trigger did";

    writeAudio("key44.wav", key, 44100);
    writeAudio("three.wav", Planar(3, std::vector<float>(100, 0.1f)), kFileRate);
    writeText("text.wav", "not audio");
    const std::string in = path("in.wav"), out = path("out.wav");
    std::vector<quillfen::test::Refusal> refusals;
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"render", in, out}, {"trigger", in}}) {
        const auto with = [&](const std::string& file) {
            std::vector<std::string> args = command;
            args.insert(args.end(), {"--key", path(file), "--set", "listen=key"});
            return args;
        };
        refusals.insert(
            refusals.end(),
            {{command[0] + ": another rate", with("key44.wav"), 2,
              "--key " + path("key44.wav") + ": its sample rate is 44100 Hz, and " + in +
                  "'s is 48000 Hz"},
             {command[0] + ": missing", with("none.wav"), 1, "none.wav: no such file"},
             {command[0] + ": not audio", with("text.wav"), 1, "text.wav: not an audio file"},
             {command[0] + ": three channels", with("three.wav"), 1,
              "three.wav: 3 channels: the key is mono or stereo"}});
    }
    expectRefusals(refusals);
}

} // namespace
