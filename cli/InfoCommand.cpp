// quillfen info: the component, its parameters, programs, channel configurations, latency
// and tail, as the unit itself answers them.
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "effect/QuillfenUnits.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>

namespace quillfen::cli {
namespace {

// CLI11 fills these in addInfoCommand and info reads them after parsing. rate is checked only in
// info, and tempo stays text until tempoOption turns it into BPM.
struct InfoOptions {
    std::string bundle;
    bool json = false;
    double rate = kDefaultRate;
    std::string tempo;
};

// The unit answers a display string as the value's text, one space and the label.
std::pair<std::string, std::string> splitDisplay(const std::string& text) {
    // rfind splits at the last space, so "-6.02 dB" gives value "-6.02" and label "dB", and a
    // value with spaces in it keeps them. With no space the whole text is the value and the label
    // is empty.
    const size_t space = text.rfind(' ');
    if (space == std::string::npos) return {text, ""};
    return {text.substr(0, space), text.substr(space + 1)};
}

// %g uses fixed or exponent form with up to six significant digits: 44100 prints as 44100, 0.25 as
// 0.25 and 1e-07 as 1e-07. The 32-byte buffer holds any double in that form.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

int info(const InfoOptions& o) {
    Session session(o.bundle);
    auto unit = session.openEffect();
    // The widest configuration is needed by prepare, and prepare must succeed before parameters,
    // presets or display text are read from the unit.
    const auto [in, out] = widestConfiguration(*unit);
    // The test is written negated so that a NaN rate, which fails both comparisons, is refused as
    // well.
    if (!(o.rate >= 1000 && o.rate <= 768000))
        usageError("--rate " + number(o.rate) + ": rates are 1000 to 768000 Hz");
    const Float64 kRate = o.rate;
    const double tempo = tempoOption(o.tempo);
    // 512 is the maximum frame count handed to prepare; a nonzero status ends the command through
    // failure.
    if (OSStatus status = unit->prepare(in, out, kRate, 512))
        failure("the effect did not initialise (status " + std::to_string(status) + ")");

    const auto& effect = session.effect();
    const auto configurations = unit->channelConfigurations();
    const auto presets = unit->factoryPresets();
    const auto views = unit->viewComponents();
    // Only the first view component is looked up, and only in this bundle. When find gives null,
    // the view prints as none in text and as null in JSON.
    const host::BundleComponent* view =
        views.empty() ? nullptr
                      : session.bundle().find(views[0].componentType, views[0].componentSubType,
                                              views[0].componentManufacturer);
    nlohmann::ordered_json j;
    j["component"] = {
        {"name", effect.name},
        {"type", host::fourCharString(effect.description.componentType)},
        {"subtype", host::fourCharString(effect.description.componentSubType)},
        {"manufacturer", host::fourCharString(effect.description.componentManufacturer)},
        {"version", versionText(effect.version)}};
    j["bundle"] = {{"path", session.bundle().path()},
                   {"identifier", session.bundle().identifier()},
                   {"version", session.bundle().version()}};
    j["view"] = view ? nlohmann::ordered_json{{"name", view->name},
                                              {"codes", componentCodes(view->description)}}
                     : nlohmann::ordered_json();
    // Units read the other parameters (where the filter cuts depends on its resonance and
    // type): the values a fresh instance starts with, and the defaults the host is told.
    const auto parameters = unit->parameters();
    // All values and defaults are collected before the second loop, because valueInUnits for one
    // parameter reads others from these maps. Filling them in the same loop would format a
    // parameter while the ones after it were still missing.
    std::map<std::string, float> values, defaults;
    for (const auto& p : parameters) {
        // operator[] creates the map entry, at 0, before getParameter writes into it.
        unit->getParameter(p.id, values[p.name]);
        defaults[p.name] = p.info.defaultValue;
    }
    j["parameters"] = nlohmann::ordered_json::array();
    for (const auto& p : parameters) {
        // The unit's own display text is split here so that JSON keeps the value and the label
        // apart; the text output joins them again.
        const auto [display, label] = splitDisplay(unit->displayText(p.id));
        j["parameters"].push_back(
            {{"index", p.id},
             {"name", p.name},
             {"label", label},
             {"min", p.info.minValue},
             {"max", p.info.maxValue},
             {"default", p.info.defaultValue},
             {"defaultInUnits", valueInUnits(p.name, p.info.defaultValue, kRate, defaults, tempo)},
             {"value", values[p.name]},
             {"valueInUnits", valueInUnits(p.name, values[p.name], kRate, values, tempo)},
             {"display", display},
             {"scale", scaleInUnits(p.name, kRate)},
             {"meaning", meaningOf(p.name)}});
    }
    j["programs"] = nlohmann::ordered_json::array();
    // The structured binding named number hides the number() helper, but only inside this loop.
    for (const auto& [number, name] : presets)
        j["programs"].push_back({{"number", number}, {"name", name}});
    j["channelConfigurations"] = nlohmann::ordered_json::array();
    for (const auto& c : configurations)
        j["channelConfigurations"].push_back({{"in", c.inChannels}, {"out", c.outChannels}});
    // Latency and tail are in seconds. The text output also gives the tail in frames: 0.5 s at
    // 44100 Hz is 22050 frames.
    j["latencySeconds"] = unit->latency();
    j["tailSeconds"] = unit->tailTime();
    j["sampleRate"] = kRate;
    j["tempo"] = tempo;

    if (o.json) {
        // A bundle path given as an argument may hold bytes that are not UTF-8.
        std::printf(
            "%s\n",
            j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
        return 0;
    }
    std::printf("%s  %s  version %s\n", effect.name.c_str(),
                componentCodes(effect.description).c_str(), versionText(effect.version).c_str());
    std::printf("bundle     %s (%s %s)\n", printable(session.bundle().path()).c_str(),
                session.bundle().identifier().c_str(), session.bundle().version().c_str());
    std::printf("view       %s\n",
                view ? (view->name + "  " + componentCodes(view->description)).c_str() : "none");
    std::printf("channels   %s\n", configurationText(configurations).c_str());
    std::printf("latency    %s s\n", number(unit->latency()).c_str());
    std::printf("tail       %s s (%s frames at %s Hz)\n", number(unit->tailTime()).c_str(),
                number(unit->tailTime() * kRate).c_str(), number(kRate).c_str());
    std::printf("tempo      %s BPM (%s)\n", number(tempo).c_str(),
                o.tempo.empty() ? "a host that gives none; --tempo BPM shows another"
                                : "as --tempo gives it");
    std::printf("\nparameters, in units at %s Hz and %s BPM: the value a new instance starts "
                "with, and the default the host is told\n",
                number(kRate).c_str(), number(tempo).c_str());
    // The text listing reads back from j, not from the unit, so the text and the JSON show the
    // same numbers.
    for (const auto& p : j["parameters"]) {
        const std::string name = p["name"].get<std::string>();
        const std::string effectDisplay =
            p["display"].get<std::string>() +
            (p["label"].get<std::string>().empty() ? "" : " " + p["label"].get<std::string>());
        // %-3d and %-14s pad the index and name into columns; the lines after this pass "" into
        // the same 14-wide slot so their text lines up under the name.
        std::printf("  %-3d %-14s starts %s = %s  (shown %s)\n", p["index"].get<int>(),
                    name.c_str(), number(p["value"].get<double>()).c_str(),
                    p["valueInUnits"].get<std::string>().c_str(), effectDisplay.c_str());
        std::printf("      %-14s default %s = %s\n", "", number(p["default"].get<double>()).c_str(),
                    p["defaultInUnits"].get<std::string>().c_str());
        // The range is printed as 0 to the maximum; the unit's minimum appears only in JSON.
        std::printf("      %-14s 0 to %s: %s\n", "", number(p["max"].get<double>()).c_str(),
                    p["scale"].get<std::string>().c_str());
        if (!p["meaning"].get<std::string>().empty())
            std::printf("      %-14s %s\n", "", p["meaning"].get<std::string>().c_str());
    }
    std::printf("\nprograms (factory presets)\n");
    // Programs are printed in the order the unit lists them, with the number cast to int for %d.
    for (const auto& [number, name] : presets)
        std::printf("  %-3d %s\n", int(number), name.c_str());
    return 0;
}

} // namespace

// Registers the subcommand and returns a closure that runs it. The options live in a shared_ptr so
// that CLI11's references into them and the closure stay valid after this function returns.
CommandRun addInfoCommand(CLI::App& app) {
    auto o = std::make_shared<InfoOptions>();
    CLI::App* c = app.add_subcommand(
        "info", "Describe the effect: component, parameters, programs, channel configurations, "
                "latency and tail");
    c->add_flag("--json", o->json, "Print JSON instead of text");
    c->add_option("--rate", o->rate,
                  "The sample rate at which values are shown in units (default 44100)")
        ->type_name("HZ");
    addTempoOption(*c, o->tempo,
                   "The tempo at which a synced delay's length is shown (default 120, as for a "
                   "host that gives none)");
    addBundleOption(*c, o->bundle);
    return [o] { return info(*o); };
}

} // namespace quillfen::cli
