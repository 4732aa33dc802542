// quillfen editor --window on an Xvfb of the test's own: the window shows the headless
// picture, a drag on it and a close give a preset with the dragged value; and the refusals.
#include "CommandTestSupport.h"
#include "editor/QuillfenLayout.h"
#include "support/Xvfb.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

    // Starts quillfen with args on the test's display, its outputs into window.out and
    // window.err.
    void start(const std::vector<std::string>& args) {
        std::vector<std::string> all{QUILLFEN_COMMAND};
        all.insert(all.end(), args.begin(), args.end());
        setenv("DISPLAY", server.display().c_str(), 1);
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, path("window.out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, path("window.err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // The command's window, once it is up (ten seconds at most).
    unsigned long waitForWindow() {
        unsigned long window = 0;
        within(10, [&] { return (window = client->findNamed("Veldrani: Quillfen")) != 0; });
        return window;
    }

    // Polls done every 10 ms until it answers true or seconds have passed; its last answer.
    template <typename Done> static bool within(double seconds, Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // The first difference between what the window shows and picture, once they agree or ten
    // seconds have passed.
    std::string shows(unsigned long window, const quillfen::test::Picture& picture) {
        std::string difference;
        within(10, [&] {
            difference = quillfen::test::firstDifference(
                client->screenshot(window, 0, 0, picture.width, picture.height), picture);
            return difference.empty();
        });
        return difference;
    }

    std::string readText(const std::string& name) {
        std::ifstream in(path(name));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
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

// However the window ends, the preset is saved with the dragged value, and the summary gives
// the values the headless editor gives, in units.
TEST_F(EditorWindow, ADragThenEndingTheWindowSavesThePresetWithTheDraggedValue) {
    // The same drag on delay-fb in the headless editor, the pointer left where it ends.
    CommandResult r = run({"editor", path("headless.png"), "--set", "wet=0.3", "--drag",
                           "232,150:232,90", "--hover", "232,90"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string changed = r.out.substr(r.out.find('\n') + 1);
    ASSERT_EQ(changed.rfind("  delay-fb: 0.4 → ", 0), 0u) << r.out;
    EXPECT_NE(changed.find(" dB)\n"), std::string::npos) << changed; // in units
    const auto dragged = quillfen::test::readPNG(path("headless.png"));
    r = run({"editor", path("settled.png"), "--set", "wet=0.3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto settled = quillfen::test::readPNG(path("settled.png"));

    enum class End { kCloseButton, kInterrupt, kHangUp, kDestroyed, kKilled };
    const struct {
        const char* name;
        End end;
        int status;
        const char* says;
    } cases[] = {
        {"close button", End::kCloseButton, 0, ""},
        {"Ctrl-C", End::kInterrupt, 0, ""},
        {"terminal closed (SIGHUP)", End::kHangUp, 0, ""},
        {"window destroyed by another client", End::kDestroyed, 0, ""},
        {"client killed by another client", End::kKilled, 1,
         "the connection to the X server was closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string preset = path("w.aupreset");
        start({"editor", "--window", "--set", "wet=0.3", "--save", preset});
        const unsigned long window = waitForWindow();
        ASSERT_NE(window, 0u) << "no window came up";
        EXPECT_EQ(shows(window, settled), "");
        int x = 0, y = 0;
        client->origin(window, x, y);
        client->drag(x + 232, y + 150, x + 232, y + 90);
        // The drag has reached the editor once the window shows it, with the value the pointer
        // rests on.
        EXPECT_EQ(shows(window, dragged), "");
        switch (c.end) {
        case End::kCloseButton:
            pressCloseButton(window);
            break;
        case End::kInterrupt:
            kill(pid, SIGINT);
            break;
        case End::kHangUp:
            kill(pid, SIGHUP);
            break;
        case End::kDestroyed:
            XDestroyWindow(client->display(), window);
            client->sync();
            break;
        case End::kKilled:
            XKillClient(client->display(), window);
            client->sync();
            break;
        }
        ASSERT_EQ(waitForExit(), c.status) << readText("window.err");
        EXPECT_EQ(client->findNamed("Veldrani: Quillfen"), 0u);
        const std::string err = readText("window.err");
        EXPECT_NE(err.find(c.says), std::string::npos) << err;

        EXPECT_FLOAT_EQ(presetValue(preset, 0), 0.3f);
        const std::string out = readText("window.out");
        EXPECT_NE(out.find(changed), std::string::npos) << out << "\n" << changed;
        std::filesystem::remove(preset);
    }
}

// At --scale 2 the window is the headless picture at that scale, and drags and clicks over
// the same parts of it (the feedback slider, the detector's last word, the sync spin box, the
// listen switch's last word) save the values the headless editor gives.
TEST_F(EditorWindow, AtAScaleTheWindowIsLargerAndADragSavesTheSameValue) {
    CommandResult r = run({"editor", path("settled.png"), "--scale", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto settled = quillfen::test::readPNG(path("settled.png"));
    ASSERT_EQ(settled.width, 2 * int(quillfen::layout::kWidth));
    r = run({"editor", path("dragged.png"), "--drag", "232,150:232,90", "--click", "494,120",
             "--drag", "710,190:710,150", "--click", "494,189"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string changed = r.out.substr(r.out.find('\n') + 1);
    ASSERT_NE(changed.find("detector: 0 → 1 (rms)"), std::string::npos) << changed;
    ASSERT_NE(changed.find("listen: 0 → 1 (key)"), std::string::npos) << changed;

    const std::string preset = path("w.aupreset");
    start({"editor", "--window", "--scale", "2", "--save", preset});
    const unsigned long window = waitForWindow();
    ASSERT_NE(window, 0u) << "no window came up";
    EXPECT_EQ(shows(window, settled), "");
    int x = 0, y = 0;
    client->origin(window, x, y);
    client->drag(x + 464, y + 300, x + 464, y + 180);
    client->drag(x + 988, y + 240, x + 988, y + 240);
    client->drag(x + 1420, y + 380, x + 1420, y + 300); // the sync spin box, up six notes
    client->drag(x + 988, y + 378, x + 988, y + 378);   // the listen switch's "key"
    EXPECT_TRUE(within(10, [&] {
        return client->screenshot(window, 0, 0, settled.width, settled.height) != settled;
    }));
    pressCloseButton(window);
    ASSERT_EQ(waitForExit(), 0) << readText("window.err");
    EXPECT_NE(readText("window.out").find(changed), std::string::npos) << readText("window.out");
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
        {"a wheel with the window",
         {"editor", "--window", "--wheel", "420,120:1"},
         ":0",
         2,
         "--wheel and --hover play in the headless window"},
        {"a wheel of no notches",
         {"editor", path("e.png"), "--wheel", "420,120:0"},
         ":0",
         2,
         "--wheel 420,120:0: expected X,Y:N"},
        {"a pointer outside",
         {"editor", path("e.png"), "--hover", "960,10"},
         ":0",
         2,
         "--hover 960,10: outside the editor (960 × 268 pixels)"},
        {"a scale not drawn for",
         {"editor", path("e.png"), "--scale", "3"},
         ":0",
         2,
         "--scale: 3 not in {1,1.5,2}"},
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
