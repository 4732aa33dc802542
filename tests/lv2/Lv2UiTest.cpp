// The LV2 UI through its descriptor, embedded by a small host of ours in an X11 window on an
// Xvfb of the test's own, compared with the headless editor of `quillfen editor`.
#include "Lv2TestSupport.h"
#include "Lv2UiHost.h"
#include "editor/QuillfenLayout.h"
#include "effect/QuillfenParameters.h"
#include "lv2/QuillfenLv2Layout.h"
#include "support/Xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace qlv2 = quillfen::lv2;
using quillfen::lv2test::Lv2UiHost;
using quillfen::lv2test::runCommand;
using quillfen::lv2test::TempFolder;
using quillfen::test::Picture;
using quillfen::test::XClient;
using quillfen::test::Xvfb;

uint32_t parameterNamed(const std::string& name) {
    for (uint32_t i = 0; i < uint32_t(kNumParams); ++i)
        if (name == kParameterTable[i].name) return i;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

// A line of `quillfen editor`'s report of a changed value, "  NAME: BEFORE → AFTER (…": its
// NAME and AFTER.
bool changedValue(const std::string& text, std::string& name, std::string& after) {
    if (text.rfind("  ", 0) != 0 || text.size() < 3 || std::isspace(uint8_t(text[2]))) return false;
    std::istringstream words(text);
    std::string label, before, arrow, rest;
    if (!(words >> label >> before >> arrow >> after >> rest)) return false;
    if (label.size() < 2 || label.back() != ':' || arrow != "→" || rest[0] != '(') return false;
    name = label.substr(0, label.size() - 1);
    return true;
}

// Whether nm's listing has an undefined symbol of Xlib's (X and a capital: XOpenDisplay).
bool needsXlibSymbol(const std::string& listing) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string type, name;
        if (words >> type >> name && type == "U" && name.size() > 1 && name[0] == 'X' &&
            std::isupper(uint8_t(name[1])))
            return true;
    }
    return false;
}

// The stereo plug-in's port of a parameter.
uint32_t portOf(uint32_t parameter) {
    return qlv2::parameterPort(2, parameter);
}

// `quillfen editor` in its headless window: the PNG, and the values (0 … 1) its gestures left,
// by parameter.
std::map<uint32_t, float> headlessEditor(const std::string& arguments, const std::string& png) {
    std::string output;
    EXPECT_EQ(runCommand(std::string(QUILLFEN_TEST_COMMAND) + " editor '" + png + "' " + arguments,
                         &output),
              0)
        << output;
    std::map<uint32_t, float> changed;
    std::istringstream lines(output);
    for (std::string text, name, after; std::getline(lines, text);)
        if (changedValue(text, name, after)) changed[parameterNamed(name)] = std::stof(after);
    return changed;
}

class Lv2UiTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error();
        setenv("DISPLAY", server.display().c_str(), 1);
        client = std::make_unique<XClient>(server.display());
        ASSERT_TRUE(client->display());
        ASSERT_TRUE(client->hasXTest());
        parent = client->makeWindow(1920, 600); // room for the editor at scale 2
    }

    std::unique_ptr<Lv2UiHost> openUi(const Lv2UiHost::Offer& offer = {},
                                      const char* plugin = qlv2::kStereoUri) {
        std::string error;
        auto ui = Lv2UiHost::open(QUILLFEN_TEST_LV2_UI_BINARY, plugin, parent, offer, error);
        EXPECT_TRUE(ui) << error;
        return ui;
    }

    Picture screenshot(const Lv2UiHost& ui) const {
        return client->screenshot(ui.widget(), 0, 0, ui.width, ui.height);
    }

    // Idles the UI until the editor shows its first full drawing (the panel's dark corner
    // instead of the window's white).
    bool drawn(Lv2UiHost& ui) const {
        return ui.idleUntil(5, [&] {
            const Picture shown = screenshot(ui);
            return !shown.pixels.empty() && shown.at(0, 0) != 0xffffffu;
        });
    }

    // A gesture in editor pixels, played on the screen through XTest.
    void drag(const Lv2UiHost& ui, int x1, int y1, int x2, int y2) {
        int ox = 0, oy = 0;
        client->origin(ui.widget(), ox, oy);
        client->drag(ox + x1, oy + y1, ox + x2, oy + y2);
    }

    Xvfb server;
    std::unique_ptr<XClient> client;
    unsigned long parent = 0;
    TempFolder folder;
};

// Every plug-in, the keyed ones too, names the one UI; each finds its parameters' ports.
TEST_F(Lv2UiTest, ShowsThePictureOfTheHeadlessEditorAndFollowsPortEvents) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        const char* plugin = qlv2::kStereoUri;
        uint32_t channels = 2;
    };
    const float note1_8d = kParameterTable[kSync].wordValue(8);
    const Case cases[] = {
        {"defaults", {}},
        {"host changes", {{"delay-fb", 0.9f}, {"filter-type", 1.0f}, {"delay-pan", 0.1f}}},
        {"listening controls",
         {{"detector", 0.5f}, {"attack", 0.25f}, {"hysteresis", 0.5f}, {"duck", 0.0f}}},
        {"sync and listen, stereo-key",
         {{"sync", note1_8d}, {"listen", 1.0f}},
         qlv2::kStereoKeyUri},
        {"sync and listen, mono-key", {{"sync", 1.0f}, {"listen", 1.0f}}, qlv2::kMonoKeyUri, 1},
    };
    quillfen::lv2test::LilvHostWorld world;
    world.loadBundle(QUILLFEN_TEST_LV2_BUNDLE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LilvPlugin* plugin = world.plugin(c.plugin);
        ASSERT_NE(plugin, nullptr);
        LilvUIs* uis = lilv_plugin_get_uis(plugin);
        EXPECT_NE(lilv_uis_get_by_uri(uis, world.uri(qlv2::kUiUri)), nullptr);
        lilv_uis_free(uis);
        auto ui = openUi({}, c.plugin);
        ASSERT_TRUE(ui && ui->instantiated());
        EXPECT_GT(ui->width, 0);
        std::string arguments;
        for (const auto& [name, value] : c.settings) {
            const uint32_t parameter = parameterNamed(name);
            ui->portEvent(qlv2::parameterPort(c.channels, parameter),
                          qlv2::portValue(parameter, value));
            arguments += std::string(" --set ") + name + "=" + std::to_string(value);
        }
        const std::string png = folder.path(std::string(c.name) + ".png");
        headlessEditor(arguments, png);
        const Picture headless = quillfen::test::readPNG(png);
        ASSERT_EQ(headless.width, ui->width);
        ASSERT_EQ(headless.height, ui->height);
        std::string difference;
        ui->idleUntil(5, [&] {
            difference = quillfen::test::firstDifference(screenshot(*ui), headless);
            return difference.empty();
        });
        EXPECT_EQ(difference, "");
        // The host's own changes are not written back to it.
        EXPECT_TRUE(ui->writes.empty());
    }
}

// The UI's own effect never renders: its meters show the plug-in's meter outputs, whatever
// the order in which the host delivers the ports and however many runs it sends between two
// idle calls.
TEST_F(Lv2UiTest, MeterPortsDriveTheLampAndTheLevel) {
    const auto& lamp = quillfen::layout::kTriggerLamp;
    const auto& meter = quillfen::layout::kLevelMeter;
    const int lampX = int(lamp.left + lamp.right) / 2, lampY = int(lamp.top + lamp.bottom) / 2;
    const int meterX = int(meter.left + meter.right) / 2;
    const int halfway = int(meter.top + meter.bottom) / 2;
    const uint32_t trigger = qlv2::meterPort(2, qlv2::Meter::kTrigger);
    const uint32_t level = qlv2::meterPort(2, qlv2::Meter::kLevel);
    const uint32_t echo = qlv2::meterPort(2, qlv2::Meter::kEcho);
    struct Run {
        float trigger, level;
    };
    struct Case {
        const char* name;
        bool triggerFirst;                // jalv sends the trigger before the level, every time
        std::vector<Run> louder, quieter; // the runs of one batch each
    };
    const Case cases[] = {
        {"level first", false, {{1, 0.75f}}, {{0, 0.3f}}},
        {"trigger first", true, {{1, 0.75f}}, {{0, 0.3f}}},
        // A short opening among several runs between two idle calls still lights the lamp;
        // the loudest run of a batch is its level.
        {"runs in one batch", true, {{0, 0.2f}, {1, 0.75f}, {0, 0.1f}}, {{0, 0.3f}, {0, 0.2f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ui = openUi();
        ASSERT_TRUE(ui && ui->instantiated());
        ASSERT_TRUE(drawn(*ui));
        const Picture quiet = screenshot(*ui);
        const auto send = [&](const std::vector<Run>& runs) {
            for (const Run& run : runs) {
                ui->portEvent(c.triggerFirst ? trigger : level,
                              c.triggerFirst ? run.trigger : run.level);
                ui->portEvent(c.triggerFirst ? level : trigger,
                              c.triggerFirst ? run.level : run.trigger);
                ui->portEvent(echo, 0.5f);
            }
        };
        send(c.louder);
        EXPECT_TRUE(ui->idleUntil(5, [&] {
            const Picture lit = screenshot(*ui);
            return lit.at(lampX, lampY) != quiet.at(lampX, lampY) &&
                   lit.at(meterX, halfway) != quiet.at(meterX, halfway);
        })) << "the lamp is not lit, or no level at 0.75";

        // The trigger closes and the level falls below half: the bar leaves the halfway row
        // and the lamp goes out after its hold.
        send(c.quieter);
        EXPECT_TRUE(ui->idleUntil(5, [&] {
            const Picture now = screenshot(*ui);
            return now.at(lampX, lampY) == quiet.at(lampX, lampY) &&
                   now.at(meterX, halfway) == quiet.at(meterX, halfway);
        })) << "the lamp stays lit, or the level does not fall";
        EXPECT_TRUE(ui->writes.empty()); // meters are never written back
    }
}

// The plug-in's tempo output reaches the panel's tempo cell: "none" while it is 0, the tempo
// once the host gives one, "none" again when it stops.
TEST_F(Lv2UiTest, TheTempoPortReachesThePanel) {
    const auto& cell = quillfen::layout::kTempoPlace;
    auto ui = openUi();
    ASSERT_TRUE(ui && ui->instantiated());
    ASSERT_TRUE(drawn(*ui));
    const auto cellOf = [&](const Picture& picture) {
        std::vector<uint32_t> pixels;
        for (long y = cell.top; y < cell.bottom; ++y)
            for (long x = cell.left; x < cell.right; ++x)
                pixels.push_back(picture.at(int(x), int(y)));
        return pixels;
    };
    const auto none = cellOf(screenshot(*ui));
    const uint32_t tempo = qlv2::tempoPort(2);
    ui->portEvent(tempo, 100.0f);
    EXPECT_TRUE(ui->idleUntil(5, [&] { return cellOf(screenshot(*ui)) != none; }));
    ui->portEvent(tempo, 0.0f);
    EXPECT_TRUE(ui->idleUntil(5, [&] { return cellOf(screenshot(*ui)) == none; }));
    EXPECT_TRUE(ui->writes.empty());
}

TEST_F(Lv2UiTest, GesturesWriteTheValuesOfTheHeadlessEditor) {
    struct Case {
        const char* name;
        int x1, y1, x2, y2;
        bool slider; // a slider or spin drag is a touch gesture; a button click is not
    };
    const Case cases[] = {
        {"delay-fb up", 232, 150, 232, 90, true},
        {"wet down to its last row", 420, 100, 420, 196, true},
        {"filter-type button", 315, 150, 315, 150, false},
        {"attack up", 537, 150, 537, 90, true},
        {"detector's rms row", 494, 120, 494, 120, false},
        {"duck button", 714, 94, 714, 94, false},
        {"listen's key row", 494, 189, 494, 189, false},
        {"sync spun up", 710, 190, 710, 150, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ui = openUi();
        ASSERT_TRUE(ui && ui->instantiated());
        ASSERT_TRUE(drawn(*ui));
        drag(*ui, c.x1, c.y1, c.x2, c.y2);
        // The gesture has reached the host once its last event has: the release of a slider's
        // touch, or a button's one write.
        ui->idleUntil(5, [&] { return c.slider ? ui->touches.size() >= 2 : !ui->writes.empty(); });

        char gesture[64];
        std::snprintf(gesture, sizeof gesture, "--drag %d,%d:%d,%d", c.x1, c.y1, c.x2, c.y2);
        const auto expected = headlessEditor(gesture, folder.path("gesture.png"));
        ASSERT_EQ(expected.size(), 1u) << "the headless gesture changed one parameter";
        const auto [parameter, value] = *expected.begin();
        const uint32_t port = portOf(parameter);
        ASSERT_FALSE(ui->writes.empty());
        for (const auto& w : ui->writes)
            EXPECT_EQ(w.port, port);
        // The value the command prints with six digits; the port carries times in ms.
        EXPECT_NEAR(qlv2::parameterValue(parameter, ui->writes.back().value), value,
                    5e-6 * std::max(1.0f, value));
        using Touch = Lv2UiHost::Touch;
        if (c.slider)
            EXPECT_EQ(ui->touches, (std::vector<Touch>{{port, true}, {port, false}}));
        else
            EXPECT_TRUE(ui->touches.empty());
    }
}

// The value of the control under the pointer, drawn by the editor as the headless editor
// draws it, and the wheel stepping that control as the headless wheel does.
TEST_F(Lv2UiTest, TheControlUnderThePointerShowsItsValueAndTheWheelStepsIt) {
    auto ui = openUi();
    ASSERT_TRUE(ui && ui->instantiated());
    ASSERT_TRUE(drawn(*ui));
    const Picture plain = screenshot(*ui);
    const std::string png = folder.path("hover.png");
    headlessEditor("--hover 420,120", png);
    const Picture hovered = quillfen::test::readPNG(png);
    ASSERT_NE(hovered, plain) << "the headless editor shows no value";
    int ox = 0, oy = 0;
    client->origin(ui->widget(), ox, oy);
    client->moveTo(ox + 420, oy + 120);
    std::string difference;
    ui->idleUntil(5, [&] {
        difference = quillfen::test::firstDifference(screenshot(*ui), hovered);
        return difference.empty();
    });
    EXPECT_EQ(difference, "");
    // Leaving the editor takes the value away.
    client->moveTo(ox + 800, oy + 120);
    EXPECT_TRUE(ui->idleUntil(5, [&] { return screenshot(*ui) == plain; }));

    struct Case {
        const char* name;
        int button; // 4 up, 5 down
        bool shift;
        const char* headless;
    };
    const Case cases[] = {
        {"up", 4, false, "--wheel 420,120:1"},
        {"down, fine", 5, true, "--wheel 420,120:-1:fine"},
    };
    Display* d = client->display();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui->writes.clear();
        ui->touches.clear();
        const auto expected = headlessEditor(c.headless, folder.path("wheel.png"));
        ASSERT_EQ(expected.size(), 1u);
        // From the defaults, as the headless editor starts: the host sets wet back.
        ui->portEvent(portOf(expected.begin()->first), kParameterTable[size_t(kWet)].defaultValue);
        client->moveTo(ox + 420, oy + 120);
        const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
        if (c.shift) XTestFakeKeyEvent(d, shift, True, CurrentTime);
        client->press(c.button);
        client->release(c.button);
        if (c.shift) XTestFakeKeyEvent(d, shift, False, CurrentTime);
        client->sync();
        ASSERT_TRUE(ui->idleUntil(5, [&] { return !ui->writes.empty(); }));
        const uint32_t port = portOf(expected.begin()->first);
        EXPECT_EQ(ui->writes.back().port, port);
        EXPECT_NEAR(ui->writes.back().value, expected.begin()->second, 5e-6);
        // A turn is a touch gesture, for a host's automation.
        using Touch = Lv2UiHost::Touch;
        EXPECT_EQ(ui->touches, (std::vector<Touch>{{port, true}, {port, false}}));
    }
}

// A drag whose release never reaches the editor (the host's window unmapped mid-drag) ends as
// a release: the host hears the touch end, and no idle call waits.
TEST_F(Lv2UiTest, ADragWhoseReleaseNeverArrivesEndsWithoutHangingTheHost) {
    auto ui = openUi();
    ASSERT_TRUE(ui && ui->instantiated());
    ASSERT_TRUE(drawn(*ui));
    int ox = 0, oy = 0;
    client->origin(ui->widget(), ox, oy);
    client->moveTo(ox + 232, oy + 150);
    client->press();
    client->moveTo(ox + 232, oy + 120);
    client->sync();
    ASSERT_TRUE(ui->idleUntil(5, [&] { return !ui->writes.empty(); }));
    XUnmapWindow(client->display(), parent);
    client->sync();
    client->release();
    client->moveTo(ox + 300, oy + 300);
    client->sync();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ui->idleUntil(5, [&] { return ui->touches.size() == 2; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    using Touch = Lv2UiHost::Touch;
    EXPECT_EQ(ui->touches, (std::vector<Touch>{{3, true}, {3, false}}));
}

// At the host's ui:scaleFactor 2 the editor opens at twice its size, draws as the headless
// editor draws at --scale 2, and a drag over the same part of it writes the same value.
TEST_F(Lv2UiTest, AtTheHostsScaleFactorTheEditorIsLargerAndWritesTheSameValues) {
    // Without the host's word, the desktop's hints; the nearest scale the artwork is drawn at.
    // The size asked of the host is in the window's pixels, but under GDK_SCALE, by which a GTK
    // host scales its windows itself, in the host's own units (the jalv test sees the window).
    const struct {
        const char* name;
        float scaleFactor;
        const char* gdkScale;
        const char* xftDpi;
        int width;
    } hints[] = {
        {"ui:scaleFactor over the desktop", 1.0f, "2", "192", 960},
        {"GDK_SCALE", 0, "2", "", 960},
        {"GDK_SCALE 1.5, which GTK takes as 1", 0, "1.5", "", 1440},
        {"Xft.dpi", 0, nullptr, "Xft.dpi:\t144\n", 1440},
        {"ui:scaleFactor 1.4", 1.4f, nullptr, "", 1440},
        {"no hint", 0, nullptr, "", 960},
    };
    Display* d = client->display();
    for (const auto& h : hints) {
        SCOPED_TRACE(h.name);
        if (h.gdkScale)
            setenv("GDK_SCALE", h.gdkScale, 1);
        else
            unsetenv("GDK_SCALE");
        XChangeProperty(d, client->root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(h.xftDpi), int(strlen(h.xftDpi)));
        client->sync();
        auto hinted = openUi({.scaleFactor = h.scaleFactor});
        ASSERT_TRUE(hinted && hinted->instantiated());
        EXPECT_EQ(hinted->width, h.width);
    }
    unsetenv("GDK_SCALE");

    auto ui = openUi({.scaleFactor = 2.0f});
    ASSERT_TRUE(ui && ui->instantiated());
    const std::string png = folder.path("scaled.png");
    headlessEditor("--scale 2", png);
    const Picture headless = quillfen::test::readPNG(png);
    ASSERT_EQ(headless.width, 1920);
    EXPECT_EQ(ui->width, headless.width);
    EXPECT_EQ(ui->height, headless.height);
    std::string difference;
    ui->idleUntil(5, [&] {
        difference = quillfen::test::firstDifference(screenshot(*ui), headless);
        return difference.empty();
    });
    EXPECT_EQ(difference, "");

    const auto expected = headlessEditor("--drag 232,150:232,90", folder.path("drag.png"));
    ASSERT_EQ(expected.size(), 1u);
    drag(*ui, 464, 300, 464, 180);
    ASSERT_TRUE(ui->idleUntil(5, [&] { return ui->touches.size() >= 2; }));
    ASSERT_FALSE(ui->writes.empty());
    EXPECT_EQ(ui->writes.back().port, portOf(expected.begin()->first));
    EXPECT_NEAR(ui->writes.back().value, expected.begin()->second, 5e-6);
}

TEST_F(Lv2UiTest, RefusesWhatItCannotWorkWithInOneLogLine) {
    struct Case {
        const char* name;
        Lv2UiHost::Offer offer;
        const char* display;
        const char* message;
    };
    const Case cases[] = {
        {"no parent", {.parent = false}, nullptr, "ui:parent"},
        {"no display", {}, ":7319", "cannot open X display :7319"},
        {"no DISPLAY", {}, "", "no X display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.display) setenv("DISPLAY", c.display, 1);
        auto ui = openUi(c.offer);
        setenv("DISPLAY", server.display().c_str(), 1);
        ASSERT_TRUE(ui);
        EXPECT_FALSE(ui->instantiated());
        ASSERT_EQ(ui->log.size(), 1u);
        EXPECT_NE(ui->log[0].find(c.message), std::string::npos) << ui->log[0];
    }
    // Without a map there is no log either: the line goes to standard error.
    testing::internal::CaptureStderr();
    auto ui = openUi({.map = false});
    const std::string stderrText = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ui);
    EXPECT_FALSE(ui->instantiated());
    EXPECT_NE(stderrText.find("urid:map"), std::string::npos) << stderrText;
}

TEST_F(Lv2UiTest, OpensAndClosesOftenAndTwiceAtOnceLeavingNoWindow) {
    for (int i = 0; i < 50; ++i) {
        auto ui = openUi({}, i % 2 ? qlv2::kMonoUri : qlv2::kStereoUri);
        ASSERT_TRUE(ui && ui->instantiated());
        ui->portEvent(3, 0.25f * float(i % 4));
        ui->idle();
        if (i % 10 == 0) { // closed with its timer running, having drawn
            ASSERT_TRUE(drawn(*ui));
        }
    }
    client->sync();
    EXPECT_TRUE(client->children(parent).empty());

    auto first = openUi();
    auto second = openUi();
    ASSERT_TRUE(first && first->instantiated() && second && second->instantiated());
    first->portEvent(0, 0.9f);
    // Each shows its own wet value once both have drawn.
    EXPECT_TRUE(first->idleUntil(5, [&] {
        second->idle();
        const Picture a = screenshot(*first), b = screenshot(*second);
        return !a.pixels.empty() && a.at(0, 0) != 0xffffffu && !b.pixels.empty() &&
               b.at(0, 0) != 0xffffffu && a != b;
    }));
    EXPECT_EQ(client->children(parent).size(), 2u);
    first.reset();
    second.reset();
    client->sync();
    EXPECT_TRUE(client->children(parent).empty());
}

TEST_F(Lv2UiTest, AServerThatGoesAwayClosesTheUiNotTheHost) {
    auto ui = openUi();
    ASSERT_TRUE(ui && ui->instantiated());
    ASSERT_TRUE(drawn(*ui)); // its connection in use
    client.reset();
    server.kill();
    int closed = 0;
    for (int i = 0; i < 20 && !closed; ++i)
        closed = ui->idle();
    EXPECT_NE(closed, 0);
    ui.reset();
}

TEST(Lv2UiBinaries, OnlyTheUiLinksX11) {
    std::string needed, undefined, exported;
    // The plug-in and the component name no X11 library or symbol of their own (cairo may pull
    // Xlib in as a library of its own).
    for (const std::string& binary : {std::string(QUILLFEN_TEST_LV2_BUNDLE) + "/quillfen.so",
                                      std::string(QUILLFEN_TEST_COMPONENT_BINARY)}) {
        ASSERT_EQ(runCommand("readelf -d '" + binary + "'", &needed), 0) << binary;
        EXPECT_EQ(needed.find("libX11"), std::string::npos) << binary;
        EXPECT_EQ(needed.find("libxcb"), std::string::npos) << binary;
        ASSERT_EQ(runCommand("nm -D --undefined-only '" + binary + "'", &undefined), 0);
        EXPECT_FALSE(needsXlibSymbol(undefined)) << binary;
    }
    ASSERT_EQ(runCommand("nm -D --defined-only '" QUILLFEN_TEST_LV2_UI_BINARY "'", &exported), 0);
    EXPECT_NE(exported.find(" T lv2ui_descriptor"), std::string::npos);
    EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), 1) << exported;
}

} // namespace
