// The LV2 UI in a real host: jalv.gtk3 on JACK's dummy driver, both on servers of the test's
// own (an Xvfb and a named JACK server), with quillfen.lv2 alone on its LV2 path. The editor
// must show embedded as it shows headless, and a drag in it must change what the plug-in does
// (jalv's dump shows atom messages only, so the plug-in's sound is what is checked).
#include "Lv2TestSupport.h"
#include "editor/QuillfenLayout.h"
#include "lv2/QuillfenLv2Layout.h"
#include "support/ChildProcess.h"
#include "support/Xvfb.h"

#include <gtest/gtest.h>
#include <signal.h>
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

TEST(JalvUi, TheEditorEmbedsInJalvAndADragChangesThePluginsSound) {
#ifdef QUILLFEN_TEST_SANITIZED
    GTEST_SKIP() << "jalv cannot load a plug-in built with sanitizers";
#endif
    Xvfb server;
    ASSERT_TRUE(server.ok()) << server.error();
    XClient client(server.display());
    ASSERT_TRUE(client.display() && client.hasXTest());
    TempFolder folder;
    // quillfen.lv2 alone on the LV2 path.
    std::filesystem::create_directory(folder.path("lv2"));
    std::filesystem::create_directory_symlink(QUILLFEN_TEST_LV2_BUNDLE,
                                              folder.path("lv2/quillfen.lv2"));

    const std::string jack = "quillfen-test-" + std::to_string(getpid());
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv("JACK_DEFAULT_SERVER", jack.c_str(), 1);
    Child jackd({"jackd", "--no-realtime", "-n", jack, "-d", "dummy", "-r", "48000", "-p", "256"},
                folder.path("jackd.log"));
    ASSERT_TRUE(jackd.running()) << "jackd (Debian jackd2) did not start";
    ASSERT_EQ(runCommand("jack_wait -w -t 10 -s " + jack), 0) << readFile(folder.path("jackd.log"));

    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("LV2_PATH", folder.path("lv2").c_str(), 1);
    Child jalv({"jalv.gtk3", "-d", quillfen::lv2::kStereoUri}, folder.path("jalv.log"));
    ASSERT_TRUE(jalv.running()) << "jalv.gtk3 (Debian jalv) did not start";

    // jalv's window holds its plug, which holds the editor's window: the innermost one.
    unsigned long editor = 0;
    for (int i = 0; i < 1000 && !editor; ++i) {
        if (unsigned long top = client.findNamed("Quillfen (stereo)")) {
            unsigned long inner = top;
            for (auto children = client.children(inner); !children.empty();
                 children = client.children(inner))
                inner = children.back();
            if (inner != top) editor = inner;
        }
        if (!editor) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(editor, 0u) << readFile(folder.path("jalv.log"));

    ASSERT_EQ(runCommand(std::string(QUILLFEN_TEST_COMMAND) + " editor '" +
                         folder.path("before.png") + "' && " + QUILLFEN_TEST_COMMAND + " editor '" +
                         folder.path("after.png") + "' --drag 232,150:232,90 --drag 32,100:32,215"),
              0);
    const Picture before = quillfen::test::readPNG(folder.path("before.png"));
    const Picture after = quillfen::test::readPNG(folder.path("after.png"));
    std::string difference;
    within(10, [&] {
        difference = quillfen::test::firstDifference(
            withoutMeters(client.screenshot(editor, 0, 0, before.width, before.height)),
            withoutMeters(before));
        return difference.empty();
    });
    EXPECT_EQ(difference, "");

    // The plug-in's sound shows its control: clicks from jack_metro through it, recorded
    // before and after the outvol slider is dragged below its bottom (outvol 0: silence).
    const std::string plugin = "Quillfen (stereo)";
    Child metro({"jack_metro", "-b", "240", "-f", "880", "-n", "metro"}, folder.path("metro.log"));
    ASSERT_EQ(runCommand("jack_wait -w -t 10 -s " + jack +
                         " && sleep 0.5 && timeout 20 jack_connect -s " + jack +
                         " metro:240_bpm '" + plugin + ":in_l' && timeout 20 jack_connect -s " +
                         jack + " metro:240_bpm '" + plugin + ":in_r'"),
              0)
        << readFile(folder.path("metro.log"));
    const auto peak = [&](const std::string& name) {
        const std::string file = folder.path(name);
        EXPECT_EQ(
            runCommand("timeout 20 jack_rec -f '" + file + "' -d 1 '" + plugin + ":out_l' 2>&1"),
            0);
        float largest = 0;
        for (const auto& channel : quillfen::lv2test::readWav(file))
            for (float sample : channel)
                largest = std::max(largest, std::abs(sample));
        return largest;
    };
    EXPECT_GT(peak("before.wav"), 0.1f);

    int x = 0, y = 0;
    client.origin(editor, x, y);
    client.drag(x + 232, y + 150, x + 232, y + 90);
    client.drag(x + 32, y + 100, x + 32, y + 215);
    // With the defaults the trigger holds once the input has stayed within ±1 for 44100
    // samples: by now the plug-in's trigger port has lit the editor's lamp, which the
    // headless picture shows unlit.
    const auto& lamp = quillfen::layout::kTriggerLamp;
    const int cx = int(lamp.left + lamp.right) / 2, cy = int(lamp.top + lamp.bottom) / 2;
    Picture shown;
    within(10, [&] {
        shown = client.screenshot(editor, 0, 0, after.width, after.height);
        difference = quillfen::test::firstDifference(withoutMeters(shown), withoutMeters(after));
        return difference.empty() && shown.at(cx, cy) != after.at(cx, cy);
    });
    EXPECT_EQ(difference, "");
    ASSERT_EQ(shown.pixels.size(), after.pixels.size());
    EXPECT_NE(shown.at(cx, cy), after.at(cx, cy)) << "the lamp does not follow the trigger port";
    // The drawn slider is the editor's; the host passes the value on to the plug-in in its own
    // time: a second of silence within four recordings.
    float loudest = peak("after.wav");
    for (int more = 3; more > 0 && loudest > 0.0f; --more)
        loudest = peak("after.wav");
    EXPECT_EQ(loudest, 0.0f) << "the plug-in still sounds after outvol was dragged to 0";
    metro.stop();
    jalv.stop();
}

} // namespace
