// quillfen preset save | show | list: the unit's saved state as an XML property list (an
// .aupreset), what such a file holds, and the library of presets that comes with the command.
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "effect/QuillfenUnits.h"
#include "host/PresetFile.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace quillfen::cli {
namespace {

// unit holds the bundle and the settings that checkUnitOptions validates and openPreparedEffect
// applies before the state is taken.
struct SaveOptions {
    UnitOptions unit;
    std::string file;
    std::optional<std::string> name;
    std::optional<std::string> description;
};

// rate and tempo change only how values are shown in units, never what is read from the file.
struct ShowOptions {
    std::string bundle;
    std::string file;
    bool json = false;
    double rate = kDefaultRate;
    std::string tempo;
};

struct ListOptions {
    bool json = false;
};

// Names from a file or the command line may hold bytes that are not UTF-8: JSON shows them
// as U+FFFD rather than failing.
std::string jsonText(const nlohmann::ordered_json& j) {
    // Non-ASCII text is left unescaped; only invalid UTF-8 is replaced.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Opens the effect with the given settings, names its current preset if asked, takes its saved
// state, adds a description key if asked, and writes the result as a property list file.
int save(const SaveOptions& o) {
    const auto settings = checkUnitOptions(o.unit);
    // An empty --name or --description is refused before the bundle is opened. Leaving an option
    // out leaves it nullopt, and that step is skipped.
    if (o.name && o.name->empty()) usageError("--name: the name is empty");
    if (o.description && o.description->empty())
        usageError("--description: the description is empty");
    Session session(o.unit.bundle);
    auto unit = openPreparedEffect(session, o.unit, settings);
    if (o.name) {
        // The name is given before saveState is called; the preset name printed at the end is read
        // back from the unit.
        if (OSStatus status = unit->nameCurrentPreset(*o.name))
            failure("--name: the unit refused the name (status " + std::to_string(status) + ")");
    }
    CFPropertyListRef state = nullptr;
    if (OSStatus status = unit->saveState(state))
        failure("the unit did not give its state (status " + std::to_string(status) + ")");
    // owned holds the reference saveState returned and releases it with CFRelease when it goes out
    // of scope.
    std::unique_ptr<const void, void (*)(CFTypeRef)> owned(state, &CFRelease);
    if (o.description) {
        // A key of our own beside the state's: units restore what they know and pass over it.
        CFMutableDictionaryRef described =
            CFDictionaryCreateMutableCopy(nullptr, 0, CFDictionaryRef(state));
        CFStringRef text =
            CFStringCreateWithCString(nullptr, o.description->c_str(), kCFStringEncodingUTF8);
        // CFStringCreateWithCString gives null when the bytes are not valid UTF-8. described is
        // released first because nothing else owns it.
        if (!text) {
            CFRelease(described);
            usageError("--description: the text is not UTF-8");
        }
        CFDictionarySetValue(described, CFSTR("description"), text);
        CFRelease(text);
        // reset releases the original state and makes owned own the copy; state then points at the
        // copy so that the write below uses it.
        owned.reset(described);
        state = described;
    }
    std::string error;
    if (!host::writePropertyListFile(state, o.file, error)) failure(error);
    std::printf("%s: preset \"%s\" of %s\n", printable(o.file).c_str(),
                printable(unit->currentPreset().second).c_str(), session.effect().name.c_str());
    return 0;
}

// A property list as JSON; data appears as its length.
nlohmann::ordered_json toJson(CFTypeRef value) {
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) return CFStringGetStdString(CFStringRef(value));
    if (type == CFBooleanGetTypeID()) return bool(CFBooleanGetValue(CFBooleanRef(value)));
    if (type == CFNumberGetTypeID()) {
        // Float numbers are read as doubles and all other numbers as 64-bit integers.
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
        // Keys that are not strings are dropped, and std::map sorts the rest, so the JSON key
        // order does not depend on the dictionary's internal order.
        std::map<std::string, CFTypeRef> sorted;
        for (size_t i = 0; i < keys.size(); ++i)
            if (CFGetTypeID(keys[i]) == CFStringGetTypeID())
                sorted[CFStringGetStdString(CFStringRef(keys[i]))] = values[i];
        // The keys are sorted and unique already: appended as they are, in linear time
        // (inserting through the object looks each key up in all the keys before it).
        auto object = nlohmann::ordered_json::object();
        auto& items = static_cast<nlohmann::ordered_json::object_t::Container&>(
            object.get_ref<nlohmann::ordered_json::object_t&>());
        items.reserve(sorted.size());
        for (const auto& [key, item] : sorted)
            items.emplace_back(key, toJson(item));
        return object;
    }
    return nullptr;
}

// For the type, subtype and manufacturer keys of a state with an identity, shows the
// four-character code instead of the summary's description. Every other key keeps its description.
std::string codeOrNumber(const std::string& key, const std::string& description,
                         const host::StateSummary& s) {
    if (!s.hasIdentity) return description;
    if (key == "type") return host::fourCharString(s.component.componentType);
    if (key == "subtype") return host::fourCharString(s.component.componentSubType);
    if (key == "manufacturer") return host::fourCharString(s.component.componentManufacturer);
    return description;
}

int show(const ShowOptions& o) {
    // The test is written negated so that a NaN rate is refused as well.
    if (!(o.rate >= 1000 && o.rate <= 768000)) usageError("--rate: rates are 1000 to 768000 Hz");
    const double tempo = tempoOption(o.tempo);
    // FILE may be a path or the name of a library preset; presetPath resolves either one to a
    // file.
    const std::string file = presetPath(o.file, o.file);
    std::string error;
    CFPropertyListRef state = host::createPropertyListFromFile(file, error);
    if (!state) failure(error);
    std::unique_ptr<const void, void (*)(CFTypeRef)> owned(state, &CFRelease);
    host::StateSummary summary;
    // summarizeState extracts the keys, identity, data and parameters; a failure is reported with
    // the file name in front.
    if (!host::summarizeState(state, summary, error)) failure(file + ": " + error);

    // Parameter names come from the effect when the preset is one of its own.
    std::map<UInt32, std::string> names;
    Session session(o.bundle);
    const ComponentDescription& ours = session.effect().description;
    // The preset counts as the effect's own only when all three codes match the bundle's effect.
    // Only then is the effect opened to learn its parameter names.
    const bool own = summary.hasIdentity && summary.component.componentType == ours.componentType &&
                     summary.component.componentSubType == ours.componentSubType &&
                     summary.component.componentManufacturer == ours.componentManufacturer;
    if (own)
        for (const auto& p : session.openEffect()->parameters())
            names[p.id] = p.name;
    const auto nameOf = [&](const host::StateParameter& p) {
        const auto it = names.find(p.id);
        // Names apply only to global-scope parameters on element 0, so a parameter with the same
        // id in another scope stays unnamed and gets no units.
        return p.scope == kAudioUnitScope_Global && p.element == 0 && it != names.end()
                   ? it->second
                   : std::string();
    };
    // The effect's own values by name, for the units that read one another.
    std::map<std::string, float> values;
    // Every named value from the file goes into this map, so valueInUnits can read siblings such
    // as filter-reso when it formats a cutoff.
    for (const auto& p : summary.parameters)
        if (!nameOf(p).empty()) values[nameOf(p)] = p.value;
    const auto inUnits = [&](const host::StateParameter& p) {
        const std::string name = nameOf(p);
        return name.empty() ? std::string() : valueInUnits(name, p.value, o.rate, values, tempo);
    };

    if (o.json) {
        nlohmann::ordered_json j;
        j["file"] = file;
        j["keys"] = toJson(state);
        // The component is an empty string when the state has no identity.
        j["component"] = summary.hasIdentity ? componentCodes(summary.component) : "";
        j["ofThisEffect"] = own;
        j["sampleRate"] = o.rate;
        j["tempo"] = tempo;
        // The data entry appears only when the state holds data.
        if (summary.hasData)
            j["data"] = {{"bytes", summary.dataBytes}, {"blocks", summary.dataBlocks}};
        j["parameters"] = nlohmann::ordered_json::array();
        for (const auto& p : summary.parameters) {
            nlohmann::ordered_json entry = {
                {"scope", p.scope}, {"element", p.element}, {"id", p.id}, {"value", p.value}};
            if (!nameOf(p).empty()) {
                entry["name"] = nameOf(p);
                entry["display"] = inUnits(p);
            }
            j["parameters"].push_back(std::move(entry));
        }
        std::printf("%s\n", jsonText(j).c_str());
        return 0;
    }
    std::printf("%s\n", printable(file).c_str());
    for (const auto& [key, description] : summary.keys)
        std::printf("  %-14s %s\n", printable(key).c_str(),
                    printable(codeOrNumber(key, description, summary)).c_str());
    if (summary.hasIdentity)
        std::printf("component        %s%s\n", printable(componentCodes(summary.component)).c_str(),
                    own ? (" (" + session.effect().name + ")").c_str() : " (another component)");
    // The heading mentions units only for the effect's own preset; otherwise names and units are
    // empty.
    if (!summary.parameters.empty() && own)
        std::printf("parameters (in units at %d Hz and %g BPM)\n", int(o.rate), tempo);
    else if (!summary.parameters.empty())
        std::printf("parameters\n");
    for (const auto& p : summary.parameters) {
        // The location is printed only for parameters outside scope 0, element 0.
        const std::string where = p.scope == 0 && p.element == 0
                                      ? ""
                                      : "  (scope " + std::to_string(p.scope) + ", element " +
                                            std::to_string(p.element) + ")";
        const std::string units = inUnits(p);
        // %-10g pads the raw value into a column; units follow only for named parameters.
        std::printf("  %-3u %-14s %-10g%s%s\n", p.id, nameOf(p).c_str(), double(p.value),
                    units.empty() ? "" : ("  " + units).c_str(), where.c_str());
    }
    return 0;
}

int list(const ListOptions& o) {
    const std::vector<host::LibraryPreset> library = presetLibrary();
    if (o.json) {
        auto j = nlohmann::ordered_json::array();
        for (const auto& p : library)
            j.push_back({{"name", p.name}, {"description", p.description}, {"file", p.path}});
        std::printf("%s\n", jsonText(j).c_str());
        return 0;
    }
    // The column width is the longest name as printed, measured after printable, so the
    // descriptions line up.
    size_t width = 0;
    for (const auto& p : library)
        width = std::max(width, printable(p.name).size());
    for (const auto& p : library)
        std::printf("%-*s  %s\n", int(width), printable(p.name).c_str(),
                    printable(p.description).c_str());
    return 0;
}

} // namespace

CommandRun addPresetCommand(CLI::App& app) {
    CLI::App* preset = app.add_subcommand(
        "preset", "Save the effect's state as an .aupreset, show what a preset holds, or list "
                  "the preset library");
    // CLI11 then requires one of save, show or list.
    preset->require_subcommand(1);

    auto s = std::make_shared<SaveOptions>();
    CLI::App* saveCommand = preset->add_subcommand(
        "save", "Write the effect's saved state as an XML property list (.aupreset)");
    saveCommand->add_option("FILE", s->file, "The preset file to write")->required();
    addUnitOptions(*saveCommand, s->unit, false);
    saveCommand->add_option("--name", s->name, "The preset's name")->type_name("TEXT");
    saveCommand->add_option("--description", s->description, "One line on what the preset does")
        ->type_name("TEXT");

    auto v = std::make_shared<ShowOptions>();
    CLI::App* showCommand = preset->add_subcommand(
        "show", "Show the keys and parameter values (in units) of a preset file (XML or binary) "
                "or a library preset");
    showCommand->add_option("FILE", v->file, "The preset file, or a library preset by name")
        ->type_name("FILE|NAME")
        ->required();
    showCommand->add_flag("--json", v->json, "Print JSON instead of text");
    showCommand
        ->add_option("--rate", v->rate,
                     "The sample rate at which values are shown in units (default 44100)")
        ->type_name("HZ");
    addTempoOption(*showCommand, v->tempo,
                   "The tempo at which a synced delay's length is shown (default 120, as for a "
                   "host that gives none)");
    addBundleOption(*showCommand, v->bundle);

    auto l = std::make_shared<ListOptions>();
    CLI::App* listCommand =
        preset->add_subcommand("list", "List the library's presets: name and what each does");
    listCommand->add_flag("--json", l->json, "Print JSON instead of text");

    // Runs save or show, whichever was parsed, and otherwise list, since one subcommand is
    // required.
    return [preset, saveCommand, showCommand, s, v, l] {
        if (preset->got_subcommand(saveCommand)) return save(*s);
        return preset->got_subcommand(showCommand) ? show(*v) : list(*l);
    };
}

} // namespace quillfen::cli
