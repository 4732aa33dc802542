// quillfen editor OUT.png: the effect's editor in a headless window, clicked and dragged as
// the command line says, drawn by its own timer, and written as a PNG.
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "host/EditorSession.h"
#include "host/OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quillfen::cli {
namespace {

struct EditorOptions {
    UnitOptions unit;
    std::string output;
    std::vector<std::string> clicks, drags;
    CLI::Option* clickOption = nullptr;
    CLI::Option* dragOption = nullptr;
    CLI::App* command = nullptr;
};

// Seconds of the editor's clock run before the first gesture, after each, and at the end:
// many ticks of its 15 ms timer, so that every change is drawn.
constexpr double kSettle = 0.25;

struct Gesture {
    std::string argument;
    int x1, y1, x2, y2;
    bool drag;
};

bool parsePoint(const std::string& text, int& x, int& y) {
    int used = 0;
    return std::sscanf(text.c_str(), "%d,%d%n", &x, &y, &used) == 2 && used == int(text.size());
}

Gesture parseClick(const std::string& text) {
    Gesture g{"--click " + text, 0, 0, 0, 0, false};
    if (!parsePoint(text, g.x1, g.y1)) usageError(g.argument + ": expected X,Y, e.g. 40,120");
    g.x2 = g.x1;
    g.y2 = g.y1;
    return g;
}

Gesture parseDrag(const std::string& text) {
    Gesture g{"--drag " + text, 0, 0, 0, 0, true};
    const size_t colon = text.find(':');
    if (colon == std::string::npos || !parsePoint(text.substr(0, colon), g.x1, g.y1) ||
        !parsePoint(text.substr(colon + 1), g.x2, g.y2))
        usageError(g.argument + ": expected X1,Y1:X2,Y2, e.g. 40,150:40,60");
    return g;
}

int editor(const EditorOptions& o) {
    const auto settings = checkUnitOptions(o.unit);
    // The gestures in the order they were given, clicks and drags mixed.
    std::vector<Gesture> gestures;
    size_t clicks = 0, drags = 0;
    for (const CLI::Option* option : o.command->parse_order()) {
        if (option == o.clickOption && clicks < o.clicks.size())
            gestures.push_back(parseClick(o.clicks[clicks++]));
        else if (option == o.dragOption && drags < o.drags.size())
            gestures.push_back(parseDrag(o.drags[drags++]));
    }

    host::OutputFile output(o.output);
    if (!output.ok()) failure(output.error());
    Session session(o.unit.bundle);
    auto unit = session.openEffect();
    const auto [in, out] = widestConfiguration(*unit);
    if (OSStatus status = unit->prepare(in, out, 44100.0, 512))
        failure("the effect did not initialise (status " + std::to_string(status) + ")");
    applyUnitOptions(*unit, session, o.unit, settings);
    const auto parameters = unit->parameters();
    std::vector<float> before;
    for (const auto& p : parameters) {
        before.push_back(0);
        unit->getParameter(p.id, before.back());
    }

    std::string error;
    auto view = host::EditorSession::open(unit->unit(), error);
    if (!view) failure(error);
    for (const Gesture& g : gestures)
        for (auto [x, y] : {std::pair{g.x1, g.y1}, std::pair{g.x2, g.y2}})
            if (x < 0 || y < 0 || x >= view->width() || y >= view->height())
                usageError(g.argument + ": outside the editor (" + std::to_string(view->width()) +
                           " × " + std::to_string(view->height()) + " pixels)");
    view->run(kSettle);
    for (const Gesture& g : gestures) {
        if (g.drag)
            view->drag(g.x1, g.y1, g.x2, g.y2);
        else
            view->click(g.x1, g.y1);
        view->run(kSettle);
    }
    errno = 0;
    if (!view->writePNG(output.temporaryPath()))
        failure(o.output + ": the window could not be written (" +
                (errno ? std::strerror(errno) : "the image could not be encoded") + ")");
    if (!output.commit()) failure(output.error());
    std::printf("%s: the editor, %d × %d pixels\n", o.output.c_str(), view->width(),
                view->height());
    // What the gestures changed, as the unit reports it.
    for (size_t i = 0; i < parameters.size(); ++i) {
        float now = 0;
        unit->getParameter(parameters[i].id, now);
        if (now == before[i]) continue;
        std::string display = unit->displayText(parameters[i].id);
        while (!display.empty() && display.back() == ' ')
            display.pop_back();
        std::printf("  %s: %g → %g (%s)\n", parameters[i].name.c_str(), before[i], now,
                    display.c_str());
    }
    return 0;
}

} // namespace

CommandRun addEditorCommand(CLI::App& app) {
    auto o = std::make_shared<EditorOptions>();
    CLI::App* c = app.add_subcommand(
        "editor", "Open the effect's editor in a headless window, play clicks and drags, and "
                  "write the window as a PNG");
    o->command = c;
    c->add_option("OUT", o->output, "The PNG file to write")->required();
    addUnitOptions(*c, o->unit, false);
    o->clickOption = c->add_option("--click", o->clicks,
                                   "Press and release at X,Y of the editor (repeatable; "
                                   "gestures play in command-line order)")
                         ->type_name("X,Y")
                         ->allow_extra_args(false);
    o->dragOption =
        c->add_option("--drag", o->drags, "Press at X1,Y1, move to X2,Y2, release (repeatable)")
            ->type_name("X1,Y1:X2,Y2")
            ->allow_extra_args(false);
    return [o] { return editor(*o); };
}

} // namespace quillfen::cli
