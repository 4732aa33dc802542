// quillfen editor --window on an Xvfb of the test's own: the window shows the headless
// picture, a drag on it and a close give a preset with the dragged value; and the refusals.
#include "CommandTestSupport.h"
#include "support/Xvfb.h"

#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

namespace {

using quillfen::test::XClient;
using quillfen::test::Xvfb;

class EditorWindow : public CommandLine {
protected:
    void SetUp() override {
        CommandLine::SetUp();
        ASSERT_TRUE(server.ok()) << server.error();
        client = std::make_unique<XClient>(server.display());
        ASSERT_TRUE(client->display() && client->hasXTest());
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Starts quillfen with args on the test's display, its outputs thrown away.
    void start(const std::vector<std::string>& args) {
        std::vector<std::string> all{QUILLFEN_COMMAND};
        all.insert(all.end(), args.begin(), args.end());
        setenv("DISPLAY", server.display().c_str(), 1);
        pid = quillfen::test::startChild(all, "/dev/null");
        ASSERT_GT(pid, 0);
    }

    // The command's window, once it is up and has drawn (ten seconds at most).
    unsigned long waitForWindow() {
        for (int i = 0; i < 1000; ++i) {
            if (unsigned long window = client->findNamed("Veldrani: Quillfen")) {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                return window;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    int waitForExit() {
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    void pressCloseButton(unsigned long window) {
        Display* d = client->display();
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        message.xclient.format = 32;
        message.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        XSendEvent(d, window, False, NoEventMask, &message);
        client->sync();
    }

    float presetValue(const std::string& file, int id) {
        const CommandResult r = run({"preset", "show", file, "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        const auto shown = nlohmann::json::parse(r.out);
        for (const auto& p : shown["parameters"])
            if (p["id"] == id) return p["value"].get<float>();
        ADD_FAILURE() << "no parameter " << id << " in " << file;
        return -1;
    }

    Xvfb server;
    std::unique_ptr<XClient> client;
    pid_t pid = -1;
};

TEST_F(EditorWindow, ADragThenClosingSavesThePresetWithTheDraggedValue) {
    // The value the headless editor gives for the same drag on delay-fb, saved the same way.
    const std::string drag = "232,150:232,90";
    CommandResult r = run({"editor", path("headless.png"), "--set", "wet=0.3", "--drag", drag});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string headless = r.out;
    r = run({"editor", path("settled.png"), "--set", "wet=0.3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto settled = quillfen::test::readPNG(path("settled.png"));

    for (const bool byInterrupt : {false, true}) {
        SCOPED_TRACE(byInterrupt ? "Ctrl-C" : "close button");
        const std::string preset = path(byInterrupt ? "c.aupreset" : "w.aupreset");
        start({"editor", "--window", "--set", "wet=0.3", "--save", preset});
        const unsigned long window = waitForWindow();
        ASSERT_NE(window, 0u) << "no window came up";
        EXPECT_EQ(quillfen::test::firstDifference(
                      client->screenshot(window, 0, 0, settled.width, settled.height), settled),
                  "");
        int x = 0, y = 0;
        client->origin(window, x, y);
        client->drag(x + 232, y + 150, x + 232, y + 90);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (byInterrupt)
            kill(pid, SIGINT);
        else
            pressCloseButton(window);
        ASSERT_EQ(waitForExit(), 0);
        EXPECT_EQ(client->findNamed("Veldrani: Quillfen"), 0u);

        EXPECT_FLOAT_EQ(presetValue(preset, 0), 0.3f);
        // The headless run prints the value it gave with six digits.
        char dragged[64];
        std::snprintf(dragged, sizeof dragged, "delay-fb: 0.4 → %g ", presetValue(preset, 3));
        EXPECT_NE(headless.find(dragged), std::string::npos) << headless << "\n" << dragged;
    }
}

TEST_F(EditorWindow, RefusalsAreOneLine) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* display; // DISPLAY for the run; null: unset
        int status;
        std::string message;
    };
    const std::string preset = path("p.aupreset");
    const Case cases[] = {
        {"no display",
         {"editor", "--window"},
         nullptr,
         1,
         "no X display: set DISPLAY, or leave out --window"},
        {"display that refuses", {"editor", "--window"}, ":7319", 1, "cannot open X display :7319"},
        {"save without a window",
         {"editor", path("e.png"), "--save", preset},
         ":0",
         2,
         "--save: only with --window"},
        {"a picture with the window",
         {"editor", path("e.png"), "--window"},
         ":0",
         2,
         "OUT: --window shows the editor and writes no PNG"},
        {"no picture and no window", {"editor"}, ":0", 2, "OUT: the PNG file to write is needed"},
        {"save into a missing folder",
         {"editor", "--window", "--save", path("none/p.aupreset")},
         ":0",
         1,
         "does not exist"},
    };
    for (const Case& c : cases) {
        if (c.display)
            setenv("DISPLAY", c.display, 1);
        else
            unsetenv("DISPLAY");
        expectRefusals({{c.name, c.args, c.status, c.message}});
    }
}

} // namespace
