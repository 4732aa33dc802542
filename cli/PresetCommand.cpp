// quillfen preset save | show: the unit's saved state as an XML property list (an .aupreset),
// and what such a file holds.
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "host/PresetFile.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <map>

namespace quillfen::cli {
namespace {

struct SaveOptions {
    UnitOptions unit;
    std::string file;
    std::optional<std::string> name;
};

struct ShowOptions {
    std::string bundle;
    std::string file;
    bool json = false;
};

int save(const SaveOptions& o) {
    const auto settings = checkUnitOptions(o.unit);
    if (o.name && o.name->empty()) usageError("--name: the name is empty");
    Session session(o.unit.bundle);
    auto unit = session.openEffect();
    const auto [in, out] = widestConfiguration(*unit);
    if (OSStatus status = unit->prepare(in, out, 44100.0, 512))
        failure("the effect did not initialise (status " + std::to_string(status) + ")");
    applyUnitOptions(*unit, session, o.unit, settings);
    if (o.name) {
        if (OSStatus status = unit->nameCurrentPreset(*o.name))
            failure("--name: the unit refused the name (status " + std::to_string(status) + ")");
    }
    CFPropertyListRef state = nullptr;
    if (OSStatus status = unit->saveState(state))
        failure("the unit did not give its state (status " + std::to_string(status) + ")");
    std::unique_ptr<const void, void (*)(CFTypeRef)> owned(state, &CFRelease);
    std::string error;
    if (!host::writePropertyListFile(state, o.file, error)) failure(error);
    std::printf("%s: preset \"%s\" of %s\n", o.file.c_str(), unit->currentPreset().second.c_str(),
                session.effect().name.c_str());
    return 0;
}

// A property list as JSON; data appears as its length.
nlohmann::ordered_json toJson(CFTypeRef value) {
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) return CFStringGetStdString(CFStringRef(value));
    if (type == CFBooleanGetTypeID()) return bool(CFBooleanGetValue(CFBooleanRef(value)));
    if (type == CFNumberGetTypeID()) {
        if (CFNumberIsFloatType(CFNumberRef(value))) {
            double d = 0;
            CFNumberGetValue(CFNumberRef(value), kCFNumberFloat64Type, &d);
            return d;
        }
        SInt64 n = 0;
        CFNumberGetValue(CFNumberRef(value), kCFNumberSInt64Type, &n);
        return n;
    }
    if (type == CFDataGetTypeID()) return {{"bytes", CFDataGetLength(CFDataRef(value))}};
    if (type == CFArrayGetTypeID()) {
        auto array = nlohmann::ordered_json::array();
        for (CFIndex i = 0; i < CFArrayGetCount(CFArrayRef(value)); ++i)
            array.push_back(toJson(CFArrayGetValueAtIndex(CFArrayRef(value), i)));
        return array;
    }
    if (type == CFDictionaryGetTypeID()) {
        auto d = CFDictionaryRef(value);
        std::vector<const void*> keys(size_t(CFDictionaryGetCount(d))), values(keys.size());
        CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
        std::map<std::string, CFTypeRef> sorted;
        for (size_t i = 0; i < keys.size(); ++i)
            if (CFGetTypeID(keys[i]) == CFStringGetTypeID())
                sorted[CFStringGetStdString(CFStringRef(keys[i]))] = values[i];
        auto object = nlohmann::ordered_json::object();
        for (const auto& [key, item] : sorted)
            object[key] = toJson(item);
        return object;
    }
    return nullptr;
}

std::string codeOrNumber(const std::string& key, const std::string& description,
                         const host::StateSummary& s) {
    if (!s.hasIdentity) return description;
    if (key == "type") return host::fourCharString(s.component.componentType);
    if (key == "subtype") return host::fourCharString(s.component.componentSubType);
    if (key == "manufacturer") return host::fourCharString(s.component.componentManufacturer);
    return description;
}

int show(const ShowOptions& o) {
    std::string error;
    CFPropertyListRef state = host::createPropertyListFromFile(o.file, error);
    if (!state) failure(error);
    std::unique_ptr<const void, void (*)(CFTypeRef)> owned(state, &CFRelease);
    host::StateSummary summary;
    if (!host::summarizeState(state, summary, error)) failure(o.file + ": " + error);

    // Parameter names come from the effect when the preset is one of its own.
    std::map<UInt32, std::string> names;
    Session session(o.bundle);
    const ComponentDescription& ours = session.effect().description;
    const bool own = summary.hasIdentity && summary.component.componentType == ours.componentType &&
                     summary.component.componentSubType == ours.componentSubType &&
                     summary.component.componentManufacturer == ours.componentManufacturer;
    if (own)
        for (const auto& p : session.openEffect()->parameters())
            names[p.id] = p.name;

    nlohmann::ordered_json j;
    j["file"] = o.file;
    j["keys"] = toJson(state);
    j["component"] = summary.hasIdentity ? componentCodes(summary.component) : "";
    j["ofThisEffect"] = own;
    if (summary.hasData) j["data"] = {{"bytes", summary.dataBytes}, {"blocks", summary.dataBlocks}};
    j["parameters"] = nlohmann::ordered_json::array();
    for (const auto& p : summary.parameters) {
        nlohmann::ordered_json entry = {
            {"scope", p.scope}, {"element", p.element}, {"id", p.id}, {"value", p.value}};
        if (p.scope == kAudioUnitScope_Global && p.element == 0 && names.count(p.id))
            entry["name"] = names[p.id];
        j["parameters"].push_back(entry);
    }
    if (o.json) {
        std::printf("%s\n", j.dump(2).c_str());
        return 0;
    }
    std::printf("%s\n", o.file.c_str());
    for (const auto& [key, description] : summary.keys)
        std::printf("  %-14s %s\n", key.c_str(), codeOrNumber(key, description, summary).c_str());
    if (summary.hasIdentity)
        std::printf("component        %s%s\n", componentCodes(summary.component).c_str(),
                    own ? (" (" + session.effect().name + ")").c_str() : " (another component)");
    if (!summary.parameters.empty()) std::printf("parameters\n");
    for (const auto& p : j["parameters"]) {
        const std::string where =
            p["scope"] == 0 && p["element"] == 0
                ? ""
                : "  (scope " + p["scope"].dump() + ", element " + p["element"].dump() + ")";
        std::printf("  %-3u %-14s %g%s\n", p["id"].get<unsigned>(),
                    p.contains("name") ? p["name"].get<std::string>().c_str() : "",
                    p["value"].get<double>(), where.c_str());
    }
    return 0;
}

} // namespace

CommandRun addPresetCommand(CLI::App& app) {
    CLI::App* preset = app.add_subcommand(
        "preset", "Save the effect's state as an .aupreset, or show what a preset file holds");
    preset->require_subcommand(1);

    auto s = std::make_shared<SaveOptions>();
    CLI::App* saveCommand = preset->add_subcommand(
        "save", "Write the effect's saved state as an XML property list (.aupreset)");
    saveCommand->add_option("FILE", s->file, "The preset file to write")->required();
    addUnitOptions(*saveCommand, s->unit, false);
    saveCommand->add_option("--name", s->name, "The preset's name")->type_name("TEXT");

    auto v = std::make_shared<ShowOptions>();
    CLI::App* showCommand = preset->add_subcommand(
        "show", "Show the keys and parameter values of a preset file (XML or binary)");
    showCommand->add_option("FILE", v->file, "The preset file to read")->required();
    showCommand->add_flag("--json", v->json, "Print JSON instead of text");
    addBundleOption(*showCommand, v->bundle);

    return [preset, saveCommand, s, v] {
        return preset->got_subcommand(saveCommand) ? save(*s) : show(*v);
    };
}

} // namespace quillfen::cli
