// Writes the LV2 bundle's Turtle at build time:
//   manifest.ttl   the two plug-ins and the factory presets, and where each is described
//   quillfen.ttl   the plug-ins and their ports, from the parameter table
//   presets.ttl    the component's factory presets, read from the component itself
//
// The presets come from the component as any host sees them: it is opened through its entry
// point and initialised, each factory preset is chosen and its values read back.
//
// Usage: MakeTurtle <bundle folder> <binary file name> <minor version> <micro version>
#include "lv2/QuillfenLv2Layout.h"
#include "platform/audiounit/AudioToolbox.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quillfen::lv2;

struct PluginKind {
    const char* uri;
    const char* name;
    UInt32 channels;
};

const PluginKind kPlugins[] = {
    {kStereoUri, "Quillfen (stereo)", 2},
    {kMonoUri, "Quillfen (mono)", 1},
};

struct Preset {
    std::string name;
    float values[kNumParams];
};

const char* const kPrefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                              "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                              "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                              "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                              "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                              "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                              "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                              "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                              "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// The shortest decimal that reads back as the same float, always with a point, so that
// Turtle takes it as a decimal rather than an integer.
std::string number(float value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// A Turtle string literal.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string presetUri(size_t number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02zu", number);
    return std::string(kPresetUriPrefix) + digits;
}

void writeParameterPort(std::ostream& out, uint32_t index) {
    const ParameterInfo& p = kParameterTable[index];
    out << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol " << quoted(symbolOf(p.name)) << " ;\n"
        << "\t\tlv2:name " << quoted(p.name) << " ;\n"
        << "\t\tlv2:default " << number(p.defaultValue) << " ;\n"
        << "\t\tlv2:minimum 0.0 ;\n"
        << "\t\tlv2:maximum 1.0";
    if (p.display == ParameterDisplay::kTwoWords) {
        // The effect reads below 0.5 as the first word and from 0.5 up as the second.
        out << " ;\n\t\tlv2:portProperty lv2:enumeration ;\n"
            << "\t\tlv2:scalePoint [\n\t\t\trdfs:label " << quoted(p.below)
            << " ;\n\t\t\trdf:value 0.0\n\t\t] , [\n\t\t\trdfs:label " << quoted(p.above)
            << " ;\n\t\t\trdf:value 1.0\n\t\t]";
    } else if (p.label[0]) {
        // Shown as the component shows it: the value as "%f", a space and the label.
        std::string render = "%f ";
        for (const char* c = p.label; *c; ++c)
            render += *c == '%' ? std::string("%%") : std::string(1, *c);
        out << " ;\n\t\tunits:unit [\n\t\t\ta units:Unit ;\n\t\t\trdfs:label " << quoted(p.label)
            << " ;\n\t\t\tunits:symbol " << quoted(p.label) << " ;\n\t\t\tunits:render "
            << quoted(render) << "\n\t\t]";
    }
    out << "\n";
}

void writeAudioPort(std::ostream& out, uint32_t index, bool input, const char* symbol,
                    const char* name) {
    out << "\t\ta lv2:AudioPort , " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol " << quoted(symbol) << " ;\n"
        << "\t\tlv2:name " << quoted(name) << "\n";
}

// The meter outputs: what the trigger did in the latest run, for a host's meters and lamps.
void writeMeterPort(std::ostream& out, uint32_t index, Meter meter) {
    static const struct {
        const char* name;
        const char* comment;
        const char* properties;
    } kMeters[kNumMeters] = {
        {"Trigger", "1 when the trigger held at any frame of the run, else 0",
         "lv2:toggled , lv2:integer"},
        {"Level", "The run's peak level of the mono input, on the threshold's scale", nullptr},
        {"Echo",
         "The echo's smoothed gain at the end of the run (0 while the trigger is closed "
         "and the echo has faded)",
         nullptr},
    };
    const auto& m = kMeters[uint32_t(meter)];
    out << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol " << quoted(kMeterSymbols[uint32_t(meter)]) << " ;\n"
        << "\t\tlv2:name " << quoted(m.name) << " ;\n"
        << "\t\trdfs:comment " << quoted(m.comment) << " ;\n";
    if (m.properties) out << "\t\tlv2:portProperty " << m.properties << " ;\n";
    out << "\t\tlv2:minimum 0.0 ;\n"
        << "\t\tlv2:maximum 1.0\n";
}

std::string pluginTurtle(const std::string& minor, const std::string& micro) {
    std::ostringstream out;
    out << kPrefixes;
    out << "<" << kProjectUri << ">\n"
        << "\ta doap:Project ;\n"
        << "\tdoap:name \"Quillfen\" ;\n"
        << "\tdoap:maintainer [\n\t\ta foaf:Organization ;\n\t\tfoaf:name \"Veldrani\"\n\t] .\n\n";
    for (const PluginKind& plugin : kPlugins) {
        out << "<" << plugin.uri << ">\n"
            << "\ta lv2:Plugin , lv2:DelayPlugin ;\n"
            << "\tdoap:name " << quoted(plugin.name) << " ;\n"
            << "\tlv2:project <" << kProjectUri << "> ;\n"
            << "\trdfs:comment \"A threshold-triggered delay: the echo is heard only while the "
               "input level has stayed above or below a threshold for a hold time.\" ;\n"
            << "\tlv2:minorVersion " << minor << " ;\n"
            << "\tlv2:microVersion " << micro << " ;\n"
            << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options ;\n"
            << "\topts:supportedOption bufsz:maxBlockLength ;\n"
            << "\tlv2:extensionData state:interface ;\n"
            << "\tlv2:port [\n";
        for (uint32_t i = 0; i < uint32_t(kNumParams); ++i) {
            writeParameterPort(out, i);
            out << "\t] , [\n";
        }
        out << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
            << "\t\tlv2:index " << kEnabledPort << " ;\n"
            << "\t\tlv2:symbol \"enabled\" ;\n"
            << "\t\tlv2:name \"Enabled\" ;\n"
            << "\t\tlv2:designation lv2:enabled ;\n"
            << "\t\tlv2:portProperty lv2:toggled , lv2:integer ;\n"
            << "\t\tlv2:default 1 ;\n"
            << "\t\tlv2:minimum 0 ;\n"
            << "\t\tlv2:maximum 1\n";
        static const char* const kStereoSymbols[2][2] = {{"in_l", "in_r"}, {"out_l", "out_r"}};
        static const char* const kStereoNames[2][2] = {{"In L", "In R"}, {"Out L", "Out R"}};
        for (int output = 0; output < 2; ++output)
            for (UInt32 c = 0; c < plugin.channels; ++c) {
                out << "\t] , [\n";
                const uint32_t index = output ? outputPort(plugin.channels, c) : inputPort(c);
                if (plugin.channels == 1)
                    writeAudioPort(out, index, !output, output ? "out" : "in",
                                   output ? "Out" : "In");
                else
                    writeAudioPort(out, index, !output, kStereoSymbols[output][c],
                                   kStereoNames[output][c]);
            }
        for (Meter meter : {Meter::kTrigger, Meter::kLevel, Meter::kEcho}) {
            out << "\t] , [\n";
            writeMeterPort(out, meterPort(plugin.channels, meter), meter);
        }
        out << "\t] .\n\n";
    }
    return out.str();
}

std::string manifestTurtle(const std::string& binary, size_t presets) {
    std::ostringstream out;
    out << kPrefixes;
    for (const PluginKind& plugin : kPlugins)
        out << "<" << plugin.uri << ">\n"
            << "\ta lv2:Plugin ;\n"
            << "\tlv2:binary <" << binary << "> ;\n"
            << "\trdfs:seeAlso <quillfen.ttl> .\n\n";
    for (size_t i = 0; i < presets; ++i)
        out << "<" << presetUri(i) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << kStereoUri << "> , <" << kMonoUri << "> ;\n"
            << "\trdfs:seeAlso <presets.ttl> .\n\n";
    return out.str();
}

std::string presetTurtle(const std::vector<Preset>& presets) {
    std::ostringstream out;
    out << kPrefixes;
    for (size_t i = 0; i < presets.size(); ++i) {
        out << "<" << presetUri(i) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << kStereoUri << "> , <" << kMonoUri << "> ;\n"
            << "\trdfs:label " << quoted(presets[i].name) << " ;\n"
            << "\tlv2:port [\n";
        for (uint32_t p = 0; p < uint32_t(kNumParams); ++p)
            out << (p ? "\t] , [\n" : "") << "\t\tlv2:symbol "
                << quoted(symbolOf(kParameterTable[p].name)) << " ;\n"
                << "\t\tpset:value " << number(presets[i].values[p]) << "\n";
        out << "\t] .\n\n";
    }
    return out.str();
}

std::string utf8(CFStringRef text) {
    char buffer[256];
    return text && CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8)
               ? buffer
               : std::string();
}

// The factory presets as the component gives them, with each one's parameter values.
bool readPresets(std::vector<Preset>& presets, std::string& error) {
    Component component = registerQuillfenComponent();
    AudioUnit unit = nullptr;
    if (OpenAComponent(component, &unit) != noErr) {
        error = "the component did not open";
        return false;
    }
    // Initialised, the component names its presets after its programs.
    const auto format = CanonicalStreamFormat(44100.0, 2);
    OSStatus status = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat,
                                           kAudioUnitScope_Input, 0, &format, sizeof format);
    if (status == noErr)
        status = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output,
                                      0, &format, sizeof format);
    if (status == noErr) status = AudioUnitInitialize(unit);
    CFArrayRef list = nullptr;
    UInt32 size = sizeof list;
    if (status == noErr)
        status = AudioUnitGetProperty(unit, kAudioUnitProperty_FactoryPresets,
                                      kAudioUnitScope_Global, 0, &list, &size);
    for (CFIndex i = 0; status == noErr && list && i < CFArrayGetCount(list); ++i) {
        const auto* factory = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(list, i));
        Preset preset{utf8(factory->presetName), {}};
        const AUPreset choice{factory->presetNumber, nullptr};
        status = AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset,
                                      kAudioUnitScope_Global, 0, &choice, sizeof choice);
        for (uint32_t p = 0; status == noErr && p < uint32_t(kNumParams); ++p)
            status = AudioUnitGetParameter(unit, p, kAudioUnitScope_Global, 0, &preset.values[p]);
        presets.push_back(preset);
    }
    if (list) CFRelease(list);
    CloseComponent(unit);
    UnregisterComponent(component);
    if (status != noErr) error = "the component's presets: status " + std::to_string(status);
    return status == noErr;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) std::fprintf(stderr, "MakeTurtle: cannot write %s\n", path.c_str());
    return bool(file);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(
            stderr, "usage: MakeTurtle <bundle folder> <binary> <minor version> <micro version>\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<Preset> presets;
    std::string error;
    if (!readPresets(presets, error)) {
        std::fprintf(stderr, "MakeTurtle: %s\n", error.c_str());
        return 1;
    }
    const bool written =
        writeFile(folder + "/manifest.ttl", manifestTurtle(argv[2], presets.size())) &&
        writeFile(folder + "/quillfen.ttl", pluginTurtle(argv[3], argv[4])) &&
        writeFile(folder + "/presets.ttl", presetTurtle(presets));
    return written ? 0 : 1;
}
