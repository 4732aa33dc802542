// The LV2 UI in a real host: jalv.gtk3 on JACK's dummy driver, both on servers of the test's
// own (an Xvfb and a named JACK server), with quillfen.lv2 alone on its LV2 path. The editor
// must show embedded as it shows headless, and a drag in it must change what the plug-in does
// (jalv's dump shows atom messages only, so the plug-in's sound is what is checked).
#include "Lv2TestSupport.h"
#include "editor/QuillfenLayout.h"
#include "lv2/QuillfenLv2Layout.h"
#include "support/ChildProcess.h"
#include "support/Xvfb.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using quillfen::test::Picture;

// The picture with the trigger's meters blanked: they show the plug-in's live trigger in a
// host, which the headless pictures (rendered without input) cannot.
Picture withoutMeters(Picture picture) {
    for (const auto& place : {quillfen::layout::kTriggerLamp, quillfen::layout::kLevelMeter})
        for (long y = place.top; y < place.bottom && y < picture.height; ++y)
            for (long x = place.left; x < place.right && x < picture.width; ++x)
                picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)] = 0;
    return picture;
}

using quillfen::lv2test::runCommand;
using quillfen::lv2test::TempFolder;
using quillfen::test::XClient;
using quillfen::test::Xvfb;

using Child = quillfen::test::BackgroundChild;

// Polls done every 20 ms until it answers true or seconds have passed; what it last answered.
// A loaded machine (the whole suite at once) may take the host a while to draw or to pass a
// control on.
template <typename Done> bool within(double seconds, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One JACK server at a time, across processes: servers of different names started and stopped
// side by side (ctest runs tests in parallel) race over JACK's shared registry, and a client of
// one then finds no server. Held from before the server starts until it has stopped.
class JackTurn {
public:
    JackTurn()
        : mFd(open((std::filesystem::temp_directory_path() / "quillfen-tests-jack.lock").c_str(),
                   O_CREAT | O_RDWR | O_CLOEXEC, 0666)) {
        if (mFd >= 0) flock(mFd, LOCK_EX);
    }
    ~JackTurn() {
        if (mFd >= 0) close(mFd);
    }
    JackTurn(const JackTurn&) = delete;
    JackTurn& operator=(const JackTurn&) = delete;

private:
    int mFd;
};

// jalv.gtk3 with quillfen.lv2 on servers of the test's own, and what the tests do to it.
class JalvUi : public testing::Test {
protected:
    void SetUp() override {
#ifdef QUILLFEN_TEST_SANITIZED
        GTEST_SKIP() << "jalv cannot load a plug-in built with sanitizers";
#endif
        ASSERT_TRUE(server.ok()) << server.error();
        client = std::make_unique<XClient>(server.display());
        ASSERT_TRUE(client->display() && client->hasXTest());
        // quillfen.lv2 alone on the LV2 path.
        std::filesystem::create_directory(folder.path("lv2"));
        std::filesystem::create_directory_symlink(QUILLFEN_TEST_LV2_BUNDLE,
                                                  folder.path("lv2/quillfen.lv2"));
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        setenv("JACK_DEFAULT_SERVER", jack.c_str(), 1);
        jackd = std::make_unique<Child>(std::vector<std::string>{"jackd", "--no-realtime", "-n",
                                                                 jack, "-d", "dummy", "-r", "48000",
                                                                 "-p", "256"},
                                        folder.path("jackd.log"));
        ASSERT_TRUE(jackd->running()) << "jackd (Debian jackd2) did not start";
        ASSERT_EQ(runCommand("jack_wait -w -t 10 -s " + jack), 0)
            << readFile(folder.path("jackd.log"));
        setenv("DISPLAY", server.display().c_str(), 1);
        setenv("LV2_PATH", folder.path("lv2").c_str(), 1);
    }
    void TearDown() override {
        if (metro) metro->stop();
        if (jalv) jalv->stop();
    }

    // Starts jalv.gtk3 on the stereo plug-in (its output line-buffered into jalv.log) and
    // finds the editor's window, shown at scale times the editor's size: jalv's window holds its
    // plug, which holds the editor's window, the innermost one once it is shown at the editor's
    // size (while jalv builds its window, the innermost one may still be the plug, or a window of
    // its own).
    void startJalv(const std::vector<std::string>& options, int scale = 1) {
        std::vector<std::string> args{"stdbuf", "-oL", "jalv.gtk3"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(quillfen::lv2::kStereoUri);
        jalv = std::make_unique<Child>(args, folder.path("jalv.log"));
        ASSERT_TRUE(jalv->running()) << "jalv.gtk3 (Debian jalv) did not start";
        within(10, [&] {
            if (unsigned long top = client->findNamed(plugin)) {
                unsigned long inner = top;
                for (auto children = client->children(inner); !children.empty();
                     children = client->children(inner))
                    inner = children.back();
                if (inner != top && client->shownAt(inner, scale * int(quillfen::layout::kWidth),
                                                    scale * int(quillfen::layout::kHeight)))
                    editor = inner;
            }
            return editor != 0;
        });
        ASSERT_NE(editor, 0u) << readFile(folder.path("jalv.log"));
    }

    // The editor's origin on the screen, asked just before a gesture: jalv may still be laying
    // its window out when the editor first shows.
    void findOrigin() {
        client->origin(editor, x, y);
    }

    // Clicks from jack_metro into both of the plug-in's inputs.
    void startMetro() {
        metro = std::make_unique<Child>(
            std::vector<std::string>{"jack_metro", "-b", "240", "-f", "880", "-n", "metro"},
            folder.path("metro.log"));
        // Connected once its port is there.
        ASSERT_EQ(runCommand("for i in $(seq 200); do jack_lsp -s " + jack +
                             " metro:240_bpm 2>/dev/null | grep -q 240_bpm && break; sleep 0.05; "
                             "done; timeout 20 jack_connect -s " +
                             jack + " metro:240_bpm '" + plugin +
                             ":in_l' && timeout 20 jack_connect -s " + jack + " metro:240_bpm '" +
                             plugin + ":in_r'"),
                  0)
            << readFile(folder.path("metro.log"));
    }

    // The loudest sample of a second of the plug-in's left output.
    float recordedPeak(const std::string& name) {
        const std::string file = folder.path(name);
        EXPECT_EQ(
            runCommand("timeout 20 jack_rec -f '" + file + "' -d 1 '" + plugin + ":out_l' 2>&1"),
            0);
        float largest = 0;
        for (const auto& channel : quillfen::lv2test::readWav(file))
            for (float sample : channel)
                largest = std::max(largest, std::abs(sample));
        return largest;
    }

    JackTurn turn; // destroyed after the children below
    Xvfb server;
    std::unique_ptr<XClient> client;
    TempFolder folder;
    const std::string jack = "quillfen-test-" + std::to_string(getpid());
    const std::string plugin = "Quillfen (stereo)";
    std::unique_ptr<Child> jackd, jalv, metro;
    unsigned long editor = 0;
    int x = 0, y = 0; // the editor's origin on the screen (findOrigin)
};

TEST_F(JalvUi, TheEditorEmbedsInJalvAndADragChangesThePluginsSound) {
    ASSERT_NO_FATAL_FAILURE(startJalv({}));
    ASSERT_EQ(runCommand(std::string(QUILLFEN_TEST_COMMAND) + " editor '" +
                         folder.path("before.png") + "' && " + QUILLFEN_TEST_COMMAND + " editor '" +
                         folder.path("after.png") + "' --drag 232,150:232,90 --drag 32,100:32,215"),
              0);
    const Picture before = quillfen::test::readPNG(folder.path("before.png"));
    const Picture after = quillfen::test::readPNG(folder.path("after.png"));
    std::string difference;
    within(10, [&] {
        difference = quillfen::test::firstDifference(
            withoutMeters(client->screenshot(editor, 0, 0, before.width, before.height)),
            withoutMeters(before));
        return difference.empty();
    });
    EXPECT_EQ(difference, "");

    // The plug-in's sound shows its control: clicks from jack_metro through it, recorded
    // before and after the outvol slider is dragged below its bottom (outvol 0: silence).
    ASSERT_NO_FATAL_FAILURE(startMetro());
    EXPECT_GT(recordedPeak("before.wav"), 0.1f);

    findOrigin();
    client->drag(x + 232, y + 150, x + 232, y + 90);
    client->drag(x + 32, y + 100, x + 32, y + 215);
    // With the defaults the trigger holds once the input has stayed within ±1 for 44100
    // samples: by now the plug-in's trigger port has lit the editor's lamp, which the
    // headless picture shows unlit.
    const auto& lamp = quillfen::layout::kTriggerLamp;
    const int cx = int(lamp.left + lamp.right) / 2, cy = int(lamp.top + lamp.bottom) / 2;
    Picture shown;
    within(10, [&] {
        shown = client->screenshot(editor, 0, 0, after.width, after.height);
        difference = quillfen::test::firstDifference(withoutMeters(shown), withoutMeters(after));
        return difference.empty() && shown.at(cx, cy) != after.at(cx, cy);
    });
    EXPECT_EQ(difference, "");
    ASSERT_EQ(shown.pixels.size(), after.pixels.size());
    EXPECT_NE(shown.at(cx, cy), after.at(cx, cy)) << "the lamp does not follow the trigger port";
    // The drawn slider is the editor's; the host passes the value on to the plug-in in its own
    // time: a second of silence within four recordings.
    float loudest = recordedPeak("after.wav");
    for (int more = 3; more > 0 && loudest > 0.0f; --more)
        loudest = recordedPeak("after.wav");
    EXPECT_EQ(loudest, 0.0f) << "the plug-in still sounds after outvol was dragged to 0";
}

// jalv offers no ui:scaleFactor: under GDK_SCALE=2 the editor draws itself at twice its size,
// and GTK, which scales jalv's windows by 2 too, must not double that again.
TEST_F(JalvUi, UnderGdkScaleTheWindowIsTheEditorsSizeOnScreen) {
    setenv("GDK_SCALE", "2", 1);
    startJalv({}, 2);
    unsetenv("GDK_SCALE");
    ASSERT_FALSE(HasFatalFailure());
    const unsigned long top = client->findNamed(plugin);
    ASSERT_NE(top, 0u);
    XWindowAttributes window{}, shown{};
    ASSERT_TRUE(XGetWindowAttributes(client->display(), top, &window));
    ASSERT_TRUE(XGetWindowAttributes(client->display(), editor, &shown));
    EXPECT_EQ(shown.width, 2 * quillfen::layout::kWidth);
    EXPECT_EQ(shown.height, 2 * quillfen::layout::kHeight);
    // jalv's window holds the editor and its menu bar, and nothing more beside or below.
    EXPECT_EQ(window.width, shown.width);
    EXPECT_LT(window.height, shown.height + 100);
}

// The values jalv --print-controls printed for an output port, in order.
std::vector<float> printed(const std::string& log, const std::string& symbol) {
    std::vector<float> values;
    std::istringstream lines(log);
    const std::string prefix = symbol + " = ";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) values.push_back(std::stof(line.substr(prefix.size())));
    return values;
}

// A slider held down leaves jalv's own work going: its output ports keep being
// printed during the hold. The drag of wet reaches the plug-in: the echo port (the wet gain
// while the trigger holds) follows it up.
TEST_F(JalvUi, HoldingASliderLeavesTheHostRunning) {
    ASSERT_NO_FATAL_FAILURE(startJalv({"--print-controls"}));
    ASSERT_NO_FATAL_FAILURE(startMetro());
    const std::string log = folder.path("jalv.log");
    ASSERT_TRUE(within(10, [&] { return printed(readFile(log), "level").size() > 10; }))
        << readFile(log);

    findOrigin();
    client->moveTo(x + 420, y + 150);
    client->press();
    client->moveTo(x + 420, y + 120);
    client->sync();
    // Lines go on being printed while the button is held (a host stalled by the drag prints
    // nothing until the release): ten more than at the press, far more than any that were on
    // their way then.
    const size_t atPress = printed(readFile(log), "level").size();
    const bool printedWhileHeld =
        within(20, [&] { return printed(readFile(log), "level").size() >= atPress + 10; });
    client->moveTo(x + 420, y + 85);
    client->release();
    client->sync();
    EXPECT_TRUE(printedWhileHeld) << "no output printed while the slider was held";

    // wet at row 85: 1 - 5/116.
    const float wet = 1.0f - 5.0f / 116.0f;
    float echo = 0;
    within(10, [&] {
        const auto values = printed(readFile(log), "echo");
        echo = values.empty() ? 0.0f : values.back();
        return std::abs(echo - wet) < 0.01f;
    });
    EXPECT_NEAR(echo, wet, 0.01f) << "the dragged wet did not reach the plug-in";
}

// jalv runs the keyed plug-in with its key ports connected: JACK offers them beside the
// inputs, they take a click track with listen set to key, and the plug-in keeps running. It
// embeds the editor as for the plain plug-ins, the listen switch on the key.
TEST_F(JalvUi, RunsTheKeyedPlugInWithItsKeyPortsConnected) {
    const std::string keyed = "Quillfen (stereo, key input)";
    const std::string log = folder.path("jalv.log");
    jalv = std::make_unique<Child>(std::vector<std::string>{"stdbuf", "-oL", "jalv.gtk3",
                                                            "--print-controls", "-c", "listen=1",
                                                            quillfen::lv2::kStereoKeyUri},
                                   log);
    ASSERT_TRUE(jalv->running()) << "jalv.gtk3 (Debian jalv) did not start";
    metro = std::make_unique<Child>(
        std::vector<std::string>{"jack_metro", "-b", "240", "-f", "880", "-n", "metro"},
        folder.path("metro.log"));
    const auto ports = [&] {
        std::string listing;
        runCommand("jack_lsp -s " + jack + " 2>/dev/null", &listing);
        return listing;
    };
    ASSERT_TRUE(within(20,
                       [&] {
                           const std::string listing = ports();
                           return listing.find(keyed + ":key_r") != std::string::npos &&
                                  listing.find("metro:240_bpm") != std::string::npos;
                       }))
        << ports() << readFile(log);
    for (const char* port : {"in_l", "key_l", "key_r"})
        ASSERT_EQ(runCommand("timeout 20 jack_connect -s " + jack + " metro:240_bpm '" + keyed +
                             ":" + port + "'"),
                  0)
            << port;
    // The plug-in runs on with the key connected: it goes on printing its meters (ten lines
    // more than at the connection), and its ports are still there afterwards.
    const size_t atConnection = printed(readFile(log), "level").size();
    EXPECT_TRUE(within(20, [&] {
        return printed(readFile(log), "level").size() >= atConnection + 10;
    })) << readFile(log);
    std::string connections;
    runCommand("jack_lsp -s " + jack + " -c 2>/dev/null", &connections);
    EXPECT_NE(connections.find(keyed + ":key_l\n   metro:240_bpm"), std::string::npos)
        << connections << readFile(log);
    EXPECT_NE(connections.find(keyed + ":out_r"), std::string::npos) << "jalv stopped";

    ASSERT_EQ(runCommand(std::string(QUILLFEN_TEST_COMMAND) + " editor '" + folder.path("key.png") +
                         "' --set listen=1"),
              0);
    const Picture headless = quillfen::test::readPNG(folder.path("key.png"));
    std::string difference = "no editor in jalv's window";
    within(10, [&] {
        unsigned long inner = client->findNamed(keyed);
        if (!inner) return false;
        for (auto children = client->children(inner); !children.empty();
             children = client->children(inner))
            inner = children.back();
        difference = quillfen::test::firstDifference(
            withoutMeters(client->screenshot(inner, 0, 0, headless.width, headless.height)),
            withoutMeters(headless));
        return difference.empty();
    });
    EXPECT_EQ(difference, "");
}

} // namespace
