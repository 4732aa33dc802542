// quillfen editor OUT.png: the effect's editor in a headless window, clicked and dragged as
// the command line says, drawn by its own timer, and written as a PNG.
// quillfen editor --window: the same editor shown in a window on the user's X display, run by
// the command's own event loop until the window is closed or Ctrl-C; --save writes the preset.
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/EditorWindow.h"
#include "effect/QuillfenUnits.h"
#include "host/AudioFile.h"
#include "host/Drawing.h"
#include "host/EditorSession.h"
#include "host/OutputFile.h"
#include "host/PresetFile.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>

namespace quillfen::cli {
namespace {

struct EditorOptions {
    UnitOptions unit;
    std::string output;
    std::vector<std::string> clicks, drags, wheels;
    std::string hover;
    CLI::Option* clickOption = nullptr;
    CLI::Option* dragOption = nullptr;
    CLI::Option* wheelOption = nullptr;
    CLI::App* command = nullptr;
    bool window = false;
    std::string save;
    double scale = 1.0;       // the window's backing scale: 1, 1.5 or 2
    std::string input;        // rendered through the effect before the editor opens
    std::string key;          // the key input rendered beside it; empty for none
    std::optional<double> at; // seconds of input rendered; the whole file without
};

std::atomic<bool> gInterrupted{false};

extern "C" void onInterrupt(int) {
    gInterrupted.store(true);
}

// Renders the input through the prepared unit up to frames (planar blocks of 512, the output
// thrown away), so that the editor's meters show the trigger as it was at that moment.
// The key (null for none) is rendered beside it, silence after its end.
void renderInput(host::HostUnit& unit, host::AudioFileReader& input, host::AudioFileReader* key,
                 uint64_t frames) {
    constexpr size_t kBlock = 512;
    const size_t channels = size_t(input.channels());
    const size_t keyChannels = key ? size_t(key->channels()) : 0;
    std::vector<float> interleaved(kBlock * std::max(channels, keyChannels)), planar(6 * kBlock);
    // The input's channels, then the key's, as the unit takes them.
    const float* in[4] = {planar.data(), planar.data() + (channels - 1) * kBlock};
    if (key) {
        in[channels] = planar.data() + 4 * kBlock;
        in[channels + keyChannels - 1] = planar.data() + (3 + keyChannels) * kBlock;
    }
    float* out[2] = {planar.data() + 2 * kBlock, planar.data() + 3 * kBlock};
    for (uint64_t done = 0; done < frames;) {
        const size_t n =
            input.read(interleaved.data(), size_t(std::min<uint64_t>(kBlock, frames - done)));
        if (n == 0) break;
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < channels; ++c)
                planar[c * kBlock + i] = interleaved[i * channels + c];
        if (key) {
            const size_t k = key->read(interleaved.data(), n);
            for (size_t i = 0; i < n; ++i)
                for (size_t c = 0; c < keyChannels; ++c)
                    planar[(4 + c) * kBlock + i] = i < k ? interleaved[i * keyChannels + c] : 0.0f;
        }
        if (OSStatus status = unit.render(in, out, UInt32(n)))
            failure("--input: the render from frame " + std::to_string(done) + " failed (status " +
                    std::to_string(status) + ")");
        done += n;
    }
}

// Seconds of input rendered after the editor opens: the time its trigger lamp stays lit.
constexpr double kLampStretch = 0.1;

// Seconds of the editor's clock run before the first gesture, after each, and at the end:
// many ticks of its 15 ms timer, so that every change is drawn.
constexpr double kSettle = 0.25;

struct Gesture {
    enum Kind { kClick, kDrag, kWheel };
    std::string argument;
    int x1, y1, x2, y2;
    Kind kind;
    int notches = 0; // kWheel: up positive
    bool fine = false;
};

bool parsePoint(const std::string& text, int& x, int& y) {
    int used = 0;
    return std::sscanf(text.c_str(), "%d,%d%n", &x, &y, &used) == 2 && used == int(text.size());
}

Gesture parseClick(const std::string& text) {
    Gesture g{"--click " + text, 0, 0, 0, 0, Gesture::kClick};
    if (!parsePoint(text, g.x1, g.y1)) usageError(g.argument + ": expected X,Y, e.g. 40,120");
    g.x2 = g.x1;
    g.y2 = g.y1;
    return g;
}

Gesture parseDrag(const std::string& text) {
    Gesture g{"--drag " + text, 0, 0, 0, 0, Gesture::kDrag};
    const size_t colon = text.find(':');
    if (colon == std::string::npos || !parsePoint(text.substr(0, colon), g.x1, g.y1) ||
        !parsePoint(text.substr(colon + 1), g.x2, g.y2))
        usageError(g.argument + ": expected X1,Y1:X2,Y2, e.g. 40,150:40,60");
    return g;
}

Gesture parseWheel(const std::string& text) {
    Gesture g{"--wheel " + text, 0, 0, 0, 0, Gesture::kWheel};
    const size_t colon = text.find(':');
    std::string turn = colon == std::string::npos ? "" : text.substr(colon + 1);
    if (turn.size() > 5 && turn.compare(turn.size() - 5, 5, ":fine") == 0) {
        g.fine = true;
        turn.resize(turn.size() - 5);
    }
    int used = 0;
    if (colon == std::string::npos || !parsePoint(text.substr(0, colon), g.x1, g.y1) ||
        std::sscanf(turn.c_str(), "%d%n", &g.notches, &used) != 1 || used != int(turn.size()) ||
        g.notches == 0 || g.notches < -100 || g.notches > 100)
        usageError(g.argument +
                   ": expected X,Y:N with N notches from -100 to 100 but not 0, e.g. 420,120:-3 "
                   "(add :fine for Shift's fine steps)");
    g.x2 = g.x1;
    g.y2 = g.y1;
    return g;
}

struct ParameterValues {
    std::vector<host::ParameterDescription> parameters;
    std::vector<float> values;
};

ParameterValues readParameters(host::HostUnit& unit) {
    ParameterValues read{unit.parameters(), {}};
    for (const auto& p : read.parameters) {
        read.values.push_back(0);
        unit.getParameter(p.id, read.values.back());
    }
    return read;
}

// What the gestures changed, as the unit reports it: the values, and the new one in its units
// at sampleRate.
void printChanges(host::HostUnit& unit, const ParameterValues& before, double sampleRate) {
    std::map<std::string, float> now;
    for (const auto& p : before.parameters)
        unit.getParameter(p.id, now[p.name]);
    for (size_t i = 0; i < before.parameters.size(); ++i) {
        const auto& p = before.parameters[i];
        const float value = now[p.name];
        if (value == before.values[i]) continue;
        std::printf("  %s: %g → %g (%s)\n", printable(p.name).c_str(), before.values[i], value,
                    valueInUnits(p.name, value, sampleRate, now).c_str());
    }
}

// The editor in a top-level X11 window until it is closed (its close button, the window
// destroyed, Ctrl-C, SIGTERM or SIGHUP, or the connection to the X server lost); then the
// preset is saved if asked for.
int editorWindow(const EditorOptions& o) {
    const auto settings = checkUnitOptions(o.unit);
    if (!o.clicks.empty() || !o.drags.empty() || !o.wheels.empty() || !o.hover.empty())
        usageError("--click, --drag, --wheel and --hover play in the headless window: leave them "
                   "out with --window");
    if (!o.output.empty()) usageError("OUT: --window shows the editor and writes no PNG");
    // The preset's destination is checked before the window opens, not after the work is done.
    std::unique_ptr<host::OutputFile> saved;
    if (!o.save.empty()) {
        saved = std::make_unique<host::OutputFile>(o.save);
        if (!saved->ok()) failure(saved->error());
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) failure("no X display: set DISPLAY, or leave out --window");

    Session session(o.unit.bundle);
    auto unit = openPreparedEffect(session, o.unit, settings);
    const ParameterValues before = readParameters(*unit);

    std::string error;
    auto view = host::EditorSession::open(unit->unit(), error, true, o.scale);
    if (!view) failure(error);
    const auto show = host::drawingEntry<ShowEditorWindow>(kShowEditorWindow, error);
    if (!show) failure(error);

    struct sigaction action {};
    action.sa_handler = &onInterrupt;
    sigemptyset(&action.sa_mask);
    // Ctrl-C, a kill, and the terminal closing end the window as its close button does.
    constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction old[std::size(kEndingSignals)] = {};
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
        sigaction(kEndingSignals[i], &action, &old[i]);
    const EditorWindowEnd end = show(*view, session.effect().name, gInterrupted, error);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
        sigaction(kEndingSignals[i], &old[i], nullptr);
    view.reset();
    if (end == EditorWindowEnd::kNotOpened) failure(error);
    const bool lost = end == EditorWindowEnd::kLost;

    if (saved) {
        CFPropertyListRef state = nullptr;
        if (OSStatus status = unit->saveState(state))
            failure("the unit did not give its state (status " + std::to_string(status) + ")");
        std::unique_ptr<const void, void (*)(CFTypeRef)> owned(state, &CFRelease);
        if (!host::writePropertyListFile(state, saved->temporaryPath(), error) || !saved->commit())
            failure(error.empty() ? saved->error() : error);
        std::printf("%s: the preset as the editor left it\n", printable(o.save).c_str());
    }
    printChanges(*unit, before, kDefaultRate);
    // The server may have ended, or only our connection to it (a client killed the window).
    if (lost) failure("the connection to the X server was closed");
    return 0;
}

int editor(const EditorOptions& o) {
    if (o.window) return editorWindow(o);
    if (o.output.empty()) usageError("OUT: the PNG file to write is needed (or --window)");
    {
        // The picture is a PNG: a name that says otherwise would mislead every reader of it.
        std::string extension = std::filesystem::path(o.output).extension().string();
        for (char& c : extension)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!extension.empty() && extension != ".png")
            usageError(o.output + ": the editor writes PNG pictures; name the file .png");
    }
    if (!o.save.empty()) usageError("--save: only with --window");
    const auto settings = checkUnitOptions(o.unit);
    // The gestures in the order they were given, clicks and drags mixed.
    std::vector<Gesture> gestures;
    size_t clicks = 0, drags = 0;
    size_t wheels = 0;
    for (const CLI::Option* option : o.command->parse_order()) {
        if (option == o.clickOption && clicks < o.clicks.size())
            gestures.push_back(parseClick(o.clicks[clicks++]));
        else if (option == o.dragOption && drags < o.drags.size())
            gestures.push_back(parseDrag(o.drags[drags++]));
        else if (option == o.wheelOption && wheels < o.wheels.size())
            gestures.push_back(parseWheel(o.wheels[wheels++]));
    }
    std::optional<std::pair<int, int>> hover;
    if (!o.hover.empty()) {
        int x = 0, y = 0;
        if (!parsePoint(o.hover, x, y)) usageError("--hover " + o.hover + ": expected X,Y");
        hover = {x, y};
    }

    if (o.at && o.input.empty()) usageError("--at: give the --input file it is a moment of");
    if (!o.key.empty() && o.input.empty())
        usageError("--key: give the --input file it is the key of");
    if (o.at && !(*o.at >= 0)) usageError("--at: a time in seconds, 0 or more");
    std::unique_ptr<host::AudioFileReader> input;
    uint64_t inputFrames = 0;
    if (!o.input.empty()) {
        std::string error;
        input = host::AudioFileReader::open(o.input, error);
        if (!input) failure(error);
        if (input->channels() != 1 && input->channels() != 2)
            failure(o.input + ": has " + std::to_string(input->channels()) +
                    " channels; the effect takes mono or stereo");
        inputFrames = uint64_t(input->frames());
        if (o.at) {
            const double length = double(inputFrames) / input->sampleRate();
            const auto frames = uint64_t(std::llround(*o.at * input->sampleRate()));
            if (frames > inputFrames) {
                char text[32];
                std::snprintf(text, sizeof text, "%.3f", length);
                usageError("--at: past the end of " + o.input + " (" + text + " s)");
            }
            inputFrames = frames;
        }
    }

    host::OutputFile output(o.output);
    if (!output.ok()) failure(output.error());
    Session session(o.unit.bundle);
    auto unit = session.openEffect();
    const auto [in, out] = widestConfiguration(*unit);
    const double rate = input ? double(input->sampleRate()) : 44100.0;
    const auto key = o.key.empty() ? nullptr : openKey(o.key, *input);
    if (OSStatus status = unit->prepare(input ? UInt32(input->channels()) : in, out, rate, 512,
                                        key ? UInt32(key->channels()) : 0))
        failure("the effect did not initialise (status " + std::to_string(status) + ")");
    applyUnitOptions(*unit, session, o.unit, settings);
    if (input) warnOfKeyAndListen(o.key, triggerSettingsOf(*unit, rate).key, false);
    // The meters show the moment in the file's time: the editor opens (and starts its meters
    // from nothing) before the input's last stretch is rendered, the lamp's hold long, so that
    // the lamp is lit only when the trigger held within it.
    const uint64_t lastStretch = std::min(inputFrames, uint64_t(std::llround(kLampStretch * rate)));
    if (input) renderInput(*unit, *input, key.get(), inputFrames - lastStretch);
    const ParameterValues before = readParameters(*unit);

    std::string error;
    auto view = host::EditorSession::open(unit->unit(), error, false, o.scale);
    if (!view) failure(error);
    if (input) renderInput(*unit, *input, key.get(), lastStretch);
    for (const Gesture& g : gestures)
        for (auto [x, y] : {std::pair{g.x1, g.y1}, std::pair{g.x2, g.y2}})
            if (x < 0 || y < 0 || x >= view->width() || y >= view->height())
                usageError(g.argument + ": outside the editor (" + std::to_string(view->width()) +
                           " × " + std::to_string(view->height()) + " pixels)");
    if (hover && (hover->first < 0 || hover->second < 0 || hover->first >= view->width() ||
                  hover->second >= view->height()))
        usageError("--hover " + o.hover + ": outside the editor (" + std::to_string(view->width()) +
                   " × " + std::to_string(view->height()) + " pixels)");
    view->run(kSettle);
    for (const Gesture& g : gestures) {
        if (g.kind == Gesture::kDrag)
            view->drag(g.x1, g.y1, g.x2, g.y2);
        else if (g.kind == Gesture::kWheel)
            view->wheel(g.x1, g.y1, g.notches, g.fine);
        else
            view->click(g.x1, g.y1);
        view->run(kSettle);
    }
    if (hover) {
        view->hover(hover->first, hover->second);
        view->run(kSettle);
    }
    errno = 0;
    if (!view->writePNG(output.temporaryPath()))
        failure(o.output + ": the window could not be written (" +
                (errno ? std::strerror(errno) : "the image could not be encoded") + ")");
    if (!output.commit()) failure(output.error());
    std::printf("%s: the editor, %d × %d pixels\n", printable(o.output).c_str(), view->width(),
                view->height());
    printChanges(*unit, before, rate);
    return 0;
}

} // namespace

CommandRun addEditorCommand(CLI::App& app) {
    auto o = std::make_shared<EditorOptions>();
    CLI::App* c = app.add_subcommand(
        "editor", "Open the effect's editor in a headless window, play clicks and drags, and "
                  "write the window as a PNG; or, with --window, show it on the X display");
    o->command = c;
    c->add_option("OUT", o->output, "The PNG file to write (not with --window)");
    addUnitOptions(*c, o->unit, true);
    c->add_flag("--window", o->window,
                "Show the editor in a window on the X display and run it until the window is "
                "closed or Ctrl-C");
    c->add_option("--save", o->save, "With --window: write the preset (.aupreset) at the end")
        ->type_name("FILE");
    c->add_option("--scale", o->scale,
                  "Draw the editor this many times its size, for high-density screens; "
                  "positions are in its pixels at that size")
        ->type_name("1|1.5|2")
        ->check(CLI::IsMember({1.0, 1.5, 2.0}));
    o->clickOption = c->add_option("--click", o->clicks,
                                   "Press and release at X,Y of the editor (repeatable; "
                                   "gestures play in command-line order)")
                         ->type_name("X,Y")
                         ->allow_extra_args(false);
    o->dragOption =
        c->add_option("--drag", o->drags, "Press at X1,Y1, move to X2,Y2, release (repeatable)")
            ->type_name("X1,Y1:X2,Y2")
            ->allow_extra_args(false);
    o->wheelOption = c->add_option("--wheel", o->wheels,
                                   "Turn the mouse wheel N notches at X,Y (up positive; :fine "
                                   "for Shift's fine steps; repeatable)")
                         ->type_name("X,Y:N[:fine]")
                         ->allow_extra_args(false);
    c->add_option("--hover", o->hover,
                  "After the gestures, rest the pointer at X,Y: the control there shows its "
                  "value")
        ->type_name("X,Y");
    c->add_option("--input", o->input,
                  "Render this audio file through the effect first, so that the trigger lamp "
                  "and the level meter show it")
        ->type_name("FILE");
    c->add_option("--key", o->key,
                  "With --input: the key (sidechain) input the trigger listens to with "
                  "listen=key, at --input's sample rate; silence after its end")
        ->type_name("FILE");
    c->add_option("--at", o->at, "How far into --input to render (default: all of it)")
        ->type_name("SECONDS");
    return [o] { return editor(*o); };
}

} // namespace quillfen::cli
