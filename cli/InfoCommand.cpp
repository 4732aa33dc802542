// quillfen info: the component, its parameters, programs, channel configurations, latency
// and tail, as the unit itself answers them.
#include "cli/CommandSupport.h"
#include "cli/Commands.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace quillfen::cli {
namespace {

struct InfoOptions {
    std::string bundle;
    bool json = false;
};

// The unit answers a display string as the value's text, one space and the label.
std::pair<std::string, std::string> splitDisplay(const std::string& text) {
    const size_t space = text.rfind(' ');
    if (space == std::string::npos) return {text, ""};
    return {text.substr(0, space), text.substr(space + 1)};
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

int info(const InfoOptions& o) {
    Session session(o.bundle);
    auto unit = session.openEffect();
    const auto [in, out] = widestConfiguration(*unit);
    constexpr Float64 kRate = 44100.0;
    if (OSStatus status = unit->prepare(in, out, kRate, 512))
        failure("the effect did not initialise (status " + std::to_string(status) + ")");

    const auto& effect = session.effect();
    const auto configurations = unit->channelConfigurations();
    const auto presets = unit->factoryPresets();
    const auto views = unit->viewComponents();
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
    j["parameters"] = nlohmann::ordered_json::array();
    for (const auto& p : unit->parameters()) {
        float value = 0;
        unit->getParameter(p.id, value);
        const auto [display, label] = splitDisplay(unit->displayText(p.id));
        j["parameters"].push_back({{"index", p.id},
                                   {"name", p.name},
                                   {"label", label},
                                   {"min", p.info.minValue},
                                   {"max", p.info.maxValue},
                                   {"default", p.info.defaultValue},
                                   {"value", value},
                                   {"display", display}});
    }
    j["programs"] = nlohmann::ordered_json::array();
    for (const auto& [number, name] : presets)
        j["programs"].push_back({{"number", number}, {"name", name}});
    j["channelConfigurations"] = nlohmann::ordered_json::array();
    for (const auto& c : configurations)
        j["channelConfigurations"].push_back({{"in", c.inChannels}, {"out", c.outChannels}});
    j["latencySeconds"] = unit->latency();
    j["tailSeconds"] = unit->tailTime();
    j["sampleRate"] = kRate;

    if (o.json) {
        std::printf("%s\n", j.dump(2).c_str());
        return 0;
    }
    std::printf("%s  %s  version %s\n", effect.name.c_str(),
                componentCodes(effect.description).c_str(), versionText(effect.version).c_str());
    std::printf("bundle     %s (%s %s)\n", session.bundle().path().c_str(),
                session.bundle().identifier().c_str(), session.bundle().version().c_str());
    std::printf("view       %s\n",
                view ? (view->name + "  " + componentCodes(view->description)).c_str() : "none");
    std::printf("channels   %s\n", configurationText(configurations).c_str());
    std::printf("latency    %s s\n", number(unit->latency()).c_str());
    std::printf("tail       %s s (%s frames at %s Hz)\n", number(unit->tailTime()).c_str(),
                number(unit->tailTime() * kRate).c_str(), number(kRate).c_str());
    std::printf("\nparameters\n  %-3s %-14s %-6s %-9s %-8s %-8s %s\n", "#", "name", "label",
                "range", "default", "value", "display");
    for (const auto& p : j["parameters"]) {
        const std::string range =
            number(p["min"].get<double>()) + " to " + number(p["max"].get<double>());
        std::printf("  %-3d %-14s %-6s %-9s %-8s %-8s %s\n", p["index"].get<int>(),
                    p["name"].get<std::string>().c_str(), p["label"].get<std::string>().c_str(),
                    range.c_str(), number(p["default"].get<double>()).c_str(),
                    number(p["value"].get<double>()).c_str(),
                    p["display"].get<std::string>().c_str());
    }
    std::printf("\nprograms (factory presets)\n");
    for (const auto& [number, name] : presets)
        std::printf("  %-3d %s\n", int(number), name.c_str());
    return 0;
}

} // namespace

CommandRun addInfoCommand(CLI::App& app) {
    auto o = std::make_shared<InfoOptions>();
    CLI::App* c = app.add_subcommand(
        "info", "Describe the effect: component, parameters, programs, channel configurations, "
                "latency and tail");
    c->add_flag("--json", o->json, "Print JSON instead of text");
    addBundleOption(*c, o->bundle);
    return [o] { return info(*o); };
}

} // namespace quillfen::cli
