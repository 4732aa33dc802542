// Writes the LV2 bundle's Turtle at build time:
//   manifest.ttl   the two plug-ins and the factory presets, and where each is described
//   quillfen.ttl   the plug-ins and their ports, from the parameter table
//   presets.ttl    the component's factory presets, read from the component itself, and the
//                  presets of the command's library (.aupreset files)
//
// The presets come from the component as any host sees them: it is opened through its entry
// point and initialised, each factory preset is chosen and its values read back. A library
// preset's values are the "data" block of its saved state.
//
// Usage: MakeTurtle <bundle folder> <binary file name> <minor version> <micro version>
//                   <UI binary path in the bundle> [<preset library folder>]
#include "effect/QuillfenTempo.h"
#include "lv2/QuillfenLv2Layout.h"
#include "platform/audiounit/AudioToolbox.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quillfen::lv2;

// One row per plug-in that the bundle describes. channels picks the row of kAudioChannels and
// kKeyChannels (channels - 1), and keyed decides whether the kKeyIn run writes ports, and so
// whether the indices after it move.
struct PluginKind {
    const char* uri;
    const char* name;
    UInt32 channels;
    bool keyed; // key inputs after every other port
};

// The manifest, quillfen.ttl and every preset's lv2:appliesTo all follow this order.
const PluginKind kPlugins[] = {
    {kStereoUri, "Quillfen (stereo)", 2, false},
    {kMonoUri, "Quillfen (mono)", 1, false},
    {kStereoKeyUri, "Quillfen (stereo, key input)", 2, true},
    {kMonoKeyUri, "Quillfen (mono, key input)", 1, true},
};

// values are the component's own parameter values by parameter index; portValue converts them only
// when they are written. description stays empty for factory presets, which then get no
// rdfs:comment.
struct Preset {
    std::string name;
    float values[kNumParams];
    std::string uri;
    std::string description; // library presets only
};

// Library presets are named by their file: pause-echoes.aupreset is <prefix>pause-echoes.
constexpr const char* kLibraryUriPrefix = "urn:veldrani:quillfen:library:";

// Written at the head of every file. The manifest adds the log and ui prefixes that writeUi needs.
const char* const kPrefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                              "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                              "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                              "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                              "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                              "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
                              "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                              "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                              "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                              "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
                              "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                              "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// The shortest decimal that reads back as the same float, always with a point, so that
// Turtle takes it as a decimal rather than an integer.
std::string number(float value) {
    char buffer[64];
    // Fixed notation: an exponent would make it a double, which hosts do not take as a float.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // to_chars gives the shortest fixed form: 0.8f becomes "0.8", but 2.0f becomes "2", which gets
    // ".0" appended here so that it reads "2.0".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// A Turtle string literal.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // A quote or backslash gets a backslash in front of it, so Say "hi" becomes "Say \"hi\"".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string presetUri(size_t number) {
    char digits[24];
    // Two digits at least: preset 3 becomes <prefix>03 and preset 12 becomes <prefix>12.
    std::snprintf(digits, sizeof digits, "%02zu", number);
    return std::string(kPresetUriPrefix) + digits;
}

// Every value is the effect's own 0 … 1 (sessions store it under the symbol); no unit is
// declared, as none would state such a value truly (a host would print wet 0.8 as "0.800 %").
// The later parameters' times, differences and frequencies are in ms, dB and Hz, with their
// units.
const char* unitUri(quillfen::ParameterUnit unit) {
    // Only reached for ranged parameters. Every unit other than time and frequency falls to dB.
    switch (unit) {
    case quillfen::ParameterUnit::kTime:
        return "units:ms";
    case quillfen::ParameterUnit::kFrequency:
        return "units:hz";
    default:
        return "units:db";
    }
}

void writeParameterPort(std::ostream& out, uint32_t channels, bool keyed, uint32_t parameter) {
    const ParameterInfo& p = kParameterTable[parameter];
    // Ranged parameters declare their own low … high range and unit, with the default converted
    // through portValue. All others declare 0 … 1 and their default as the effect holds it.
    const bool inUnits = p.ranged();
    out << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << parameterPort(channels, parameter, keyed) << " ;\n"
        << "\t\tlv2:symbol " << quoted(p.symbol) << " ;\n"
        << "\t\tlv2:name " << quoted(p.hostName) << " ;\n"
        << "\t\trdfs:comment " << quoted(p.description) << " ;\n"
        << "\t\tlv2:default " << number(portValue(parameter, p.defaultValue)) << " ;\n"
        << "\t\tlv2:minimum " << number(inUnits ? p.low : 0.0f) << " ;\n"
        << "\t\tlv2:maximum " << number(inUnits ? p.high : 1.0f);
    if (inUnits) {
        out << " ;\n\t\tunits:unit " << unitUri(p.unit);
        if (p.logScale) out << " ;\n\t\tlv2:portProperty pprops:logarithmic";
    }
    // Word parameters become enumerations, with one scale point per word at the value wordValue
    // gives it.
    if (p.words()) {
        // The effect reads n words in n equal parts of 0 … 1 (two: split at 0.5).
        out << " ;\n\t\tlv2:portProperty lv2:enumeration ;\n\t\tlv2:scalePoint ";
        // The scale points are joined by " , ", with nothing before the first.
        for (int32_t i = 0; i < p.wordCount(); ++i)
            out << (i ? " , " : "") << "[\n\t\t\trdfs:label " << quoted(p.word(i))
                << " ;\n\t\t\trdf:value " << number(p.wordValue(i)) << "\n\t\t]";
    }
    out << "\n";
}

// The audio ports of each side form the plug-in's main input or output group, stereo or mono,
// each port with its channel: hosts that map channels (GStreamer) take only grouped ports.
struct AudioSide {
    // Index 0 is the input side and index 1 the output side, matching the int output that the
    // writers below take.
    const char* symbol;
    const char* label;
    const char* groupClass;
};
const AudioSide kAudioSides[2] = {{"in", "Input", "pg:InputGroup"},
                                  {"out", "Output", "pg:OutputGroup"}};

// In the mono row the second channel is left empty. It is never read, since channel stays below
// channels.
struct AudioChannel {
    const char* symbol;
    const char* name;
    const char* designation;
};
// [channels - 1][output][channel]
const AudioChannel kAudioChannels[2][2][2] = {
    {{{"in", "Input", "pg:center"}, {}}, {{"out", "Output", "pg:center"}, {}}},
    {{{"in_l", "Left input", "pg:left"}, {"in_r", "Right input", "pg:right"}},
     {{"out_l", "Left output", "pg:left"}, {"out_r", "Right output", "pg:right"}}},
};

std::string groupUri(const char* plugin, int output) {
    // For example <plugin URI#in>. The same URI is used in the ports' pg:group, in the plug-in's
    // pg:mainInput and pg:mainOutput, and in the key group's pg:sideChainOf, so it must be built
    // here only.
    return std::string("<") + plugin + "#" + kAudioSides[output].symbol + ">";
}

void writeAudioGroups(std::ostream& out, const char* plugin, UInt32 channels) {
    for (int output = 0; output < 2; ++output) {
        const AudioSide& side = kAudioSides[output];
        out << groupUri(plugin, output) << "\n"
            << "\ta " << (channels == 1 ? "pg:MonoGroup" : "pg:StereoGroup") << " , "
            << side.groupClass << " ;\n"
            << "\tlv2:symbol " << quoted(side.symbol) << " ;\n"
            << "\trdfs:label " << quoted(side.label);
        // The output group names the input group as its pg:source.
        if (output) out << " ;\n\tpg:source " << groupUri(plugin, 0);
        out << " .\n\n";
    }
}

void writeAudioPort(std::ostream& out, const char* plugin, UInt32 channels, int output,
                    UInt32 channel) {
    // channels must be 1 or 2. It selects the mono or the stereo row.
    const AudioChannel& c = kAudioChannels[channels - 1][output][channel];
    // Inputs come after the eleven parameters and the enable port, so they start at 12 for both
    // plug-ins. Outputs follow the inputs: 13 for mono, and 14 and 15 for stereo. This is why only
    // outputPort takes channels.
    const uint32_t index = output ? outputPort(channels, channel) : inputPort(channel);
    out << "\t\ta lv2:AudioPort , " << (output ? "lv2:OutputPort" : "lv2:InputPort") << " ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol " << quoted(c.symbol) << " ;\n"
        << "\t\tlv2:name " << quoted(c.name) << " ;\n"
        << "\t\tpg:group " << groupUri(plugin, output) << " ;\n"
        << "\t\tlv2:designation " << c.designation << "\n";
}

// The meter outputs: what the trigger did in the latest run, for a host's meters and lamps.
void writeMeterPort(std::ostream& out, uint32_t index, Meter meter) {
    // Indexed by the Meter value, in the order kTrigger, kLevel, kEcho. Only the trigger meter
    // carries port properties.
    static const struct {
        const char* name;
        const char* comment;
        const char* properties;
    } kMeters[kNumMeters] = {
        {"Trigger", "1 when the trigger held at any frame of the run, else 0",
         "lv2:toggled , lv2:integer"},
        {"Level",
         "The run's highest level compared with the threshold: the mono input's peak, or the "
         "detected peak or RMS level, on the threshold's scale",
         nullptr},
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
    // A null properties field writes no lv2:portProperty line.
    if (m.properties) out << "\t\tlv2:portProperty " << m.properties << " ;\n";
    out << "\t\tlv2:minimum 0.0 ;\n"
        << "\t\tlv2:maximum 1.0\n";
}

// The time input: the host's transport, of which the plug-in takes the tempo.
void writeTimePort(std::ostream& out, uint32_t index) {
    // lv2:connectionOptional lets a host leave the time port unconnected. The wrapper then stays
    // at the default tempo.
    out << "\t\ta lv2:InputPort , atom:AtomPort ;\n"
        << "\t\tatom:bufferType atom:Sequence ;\n"
        << "\t\tatom:supports time:Position ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol " << quoted(kTimeSymbol) << " ;\n"
        << "\t\tlv2:name \"Time\" ;\n"
        << "\t\trdfs:comment \"The host's tempo (time:Position with time:beatsPerMinute), which "
           "a synced delay follows from the next block; without it, 120 BPM.\" ;\n"
        << "\t\tlv2:portProperty lv2:connectionOptional\n";
}

// The tempo output: the host's tempo as the plug-in last heard it, for the UI's panel.
void writeTempoPort(std::ostream& out, uint32_t index) {
    // The upper bound comes from kHighestTempo, so the declared range follows the effect's own
    // limit.
    out << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol " << quoted(kTempoSymbol) << " ;\n"
        << "\t\tlv2:name \"Tempo\" ;\n"
        << "\t\trdfs:comment \"The host's tempo in BPM as the time input last gave it; 0 while "
           "it has given none (a synced delay then follows 120 BPM).\" ;\n"
        << "\t\tunits:unit units:bpm ;\n"
        << "\t\tlv2:minimum 0.0 ;\n"
        << "\t\tlv2:maximum " << number(float(quillfen::kHighestTempo)) << "\n";
}

void writeEnablePort(std::ostream& out) {
    // kEnabledPort is the same for every plug-in, because only the first parameter run comes
    // before it. lv2:designation lv2:enabled lets a host use this port as its bypass switch.
    out << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << kEnabledPort << " ;\n"
        << "\t\tlv2:symbol \"enabled\" ;\n"
        << "\t\tlv2:name \"Enabled\" ;\n"
        << "\t\trdfs:comment \"Off (0) passes the input through unprocessed.\" ;\n"
        << "\t\tlv2:designation lv2:enabled ;\n"
        << "\t\tlv2:portProperty lv2:toggled , lv2:integer ;\n"
        << "\t\tlv2:default 1 ;\n"
        << "\t\tlv2:minimum 0 ;\n"
        << "\t\tlv2:maximum 1\n";
}

// The key inputs: a side-chain group of the main input's shape, which hosts may leave
// unconnected (silence).
const AudioChannel kKeyChannels[2][2] = {
    {{"key", "Key", "pg:center"}, {}},
    {{"key_l", "Left key", "pg:left"}, {"key_r", "Right key", "pg:right"}},
};

std::string keyGroupUri(const char* plugin) {
    return std::string("<") + plugin + "#key>";
}

void writeKeyGroup(std::ostream& out, const char* plugin, UInt32 channels) {
    // A side-chain input group shaped like the main input, tied to it through pg:sideChainOf.
    out << keyGroupUri(plugin) << "\n"
        << "\ta " << (channels == 1 ? "pg:MonoGroup" : "pg:StereoGroup") << " , pg:InputGroup ;\n"
        << "\tlv2:symbol \"key\" ;\n"
        << "\trdfs:label \"Key\" ;\n"
        << "\tpg:sideChainOf " << groupUri(plugin, 0) << " .\n\n";
}

void writeKeyPort(std::ostream& out, const char* plugin, UInt32 channels, UInt32 channel) {
    // As with the audio ports, channels - 1 selects the row, so channels must be 1 or 2.
    const AudioChannel& c = kKeyChannels[channels - 1][channel];
    out << "\t\ta lv2:AudioPort , lv2:InputPort ;\n"
        << "\t\tlv2:index " << keyPort(channels, channel) << " ;\n"
        << "\t\tlv2:symbol " << quoted(c.symbol) << " ;\n"
        << "\t\tlv2:name " << quoted(c.name) << " ;\n"
        << "\t\trdfs:comment \"What the trigger listens to with listen set to key (its mono "
           "mix); unconnected, silence.\" ;\n"
        << "\t\tlv2:portProperty lv2:isSideChain , lv2:connectionOptional ;\n"
        << "\t\tpg:group " << keyGroupUri(plugin) << " ;\n"
        << "\t\tlv2:designation " << c.designation << "\n";
}

// minor and micro are inserted as they stand, without quotes, so they must be integer text for the
// Turtle to parse.
std::string pluginTurtle(const std::string& minor, const std::string& micro) {
    std::ostringstream out;
    out << kPrefixes;
    out << "<" << kProjectUri << ">\n"
        << "\ta doap:Project ;\n"
        << "\tdoap:name \"Quillfen\" ;\n"
        << "\tdoap:maintainer [\n\t\ta foaf:Organization ;\n\t\tfoaf:name \"Veldrani\"\n\t] .\n\n";
    for (const PluginKind& plugin : kPlugins) {
        // The audio groups, and the key group for keyed plug-ins, are written as subjects of their
        // own before the plug-in that refers to them.
        writeAudioGroups(out, plugin.uri, plugin.channels);
        if (plugin.keyed) writeKeyGroup(out, plugin.uri, plugin.channels);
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
            << "\tpg:mainInput " << groupUri(plugin.uri, 0) << " ;\n"
            << "\tpg:mainOutput " << groupUri(plugin.uri, 1) << " ;\n"
            << "\tlv2:port [\n";
        // The ports run by run, in index order.
        bool first = true;
        // Writes the "] , [" separator before every port but the first. This turns the ports into
        // one comma-separated list of blank nodes inside lv2:port [ … ].
        const auto next = [&] {
            if (!first) out << "\t] , [\n";
            first = false;
        };
        // The ports are walked in kPortRuns order. Each writer takes its lv2:index from the layout
        // functions with this plug-in's channels and keyed flag, so the declared indices are
        // exactly the ones the wrapper reads.
        for (const PortRun& run : kPortRuns) {
            switch (run.kind) {
            case PortKind::kParameters:
                for (uint32_t i = run.first; i < run.first + run.count; ++i) {
                    next();
                    writeParameterPort(out, plugin.channels, plugin.keyed, i);
                }
                break;
            case PortKind::kEnable:
                next();
                writeEnablePort(out);
                break;
            case PortKind::kAudioIn:
            case PortKind::kAudioOut:
                for (UInt32 c = 0; c < plugin.channels; ++c) {
                    next();
                    writeAudioPort(out, plugin.uri, plugin.channels,
                                   run.kind == PortKind::kAudioOut, c);
                }
                break;
            case PortKind::kMeters:
                for (Meter meter : {Meter::kTrigger, Meter::kLevel, Meter::kEcho}) {
                    next();
                    writeMeterPort(out, meterPort(plugin.channels, meter), meter);
                }
                break;
            case PortKind::kTime:
                next();
                writeTimePort(out, timePort(plugin.channels));
                break;
            case PortKind::kKeyIn:
                // For unkeyed plug-ins the loop body never runs. runSize also gives 0 for this run
                // then, so the tempo and later parameter indices agree with what was written.
                for (UInt32 c = 0; plugin.keyed && c < plugin.channels; ++c) {
                    next();
                    writeKeyPort(out, plugin.uri, plugin.channels, c);
                }
                break;
            case PortKind::kTempo:
                next();
                writeTempoPort(out, tempoPort(plugin.channels, plugin.keyed));
                break;
            }
        }
        // Closes the last port's blank node and the plug-in subject.
        out << "\t] .\n\n";
    }
    return out.str();
}

// The editor as one X11 UI for every plug-in: embedded only (ui:parent), run by the host's
// idle calls, and told the map its log entries need.
void writeUi(std::ostream& out, const std::string& uiBinary) {
    // uiBinary is written as given, as a relative IRI inside the bundle.
    out << "<" << kUiUri << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tui:binary <" << uiBinary << "> ;\n"
        << "\tlv2:requiredFeature ui:idleInterface , ui:parent , urid:map ;\n"
        << "\tlv2:optionalFeature ui:resize , ui:touch , log:log ;\n"
        << "\tlv2:extensionData ui:idleInterface .\n\n";
}

// Every plug-in, as the objects of a preset's lv2:appliesTo.
std::string appliesTo() {
    // For example "<stereo> , <mono> , <stereo key> , <mono key>", in kPlugins order.
    std::string list;
    for (const PluginKind& plugin : kPlugins)
        list += (list.empty() ? "<" : " , <") + std::string(plugin.uri) + ">";
    return list;
}

std::string manifestTurtle(const std::string& binary, const std::string& uiBinary,
                           const std::vector<Preset>& presets) {
    std::ostringstream out;
    out << kPrefixes << "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
        << "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n\n";
    // The editor's UI serves every plug-in: it tells mono from stereo by the plug-in's URI.
    for (const PluginKind& plugin : kPlugins) {
        // Each plug-in's manifest entry names its binary, its UI and quillfen.ttl for its full
        // description.
        out << "<" << plugin.uri << ">\n"
            << "\ta lv2:Plugin ;\n"
            << "\tlv2:binary <" << binary << "> ;\n";
        out << "\tui:ui <" << kUiUri << "> ;\n";
        out << "\trdfs:seeAlso <quillfen.ttl> .\n\n";
    }
    writeUi(out, uiBinary);
    // Each preset is announced here with lv2:appliesTo and seeAlso presets.ttl, so a host can list
    // presets from the manifest alone.
    for (const Preset& preset : presets)
        out << "<" << preset.uri << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo " << appliesTo() << " ;\n"
            << "\trdfs:seeAlso <presets.ttl> .\n\n";
    return out.str();
}

std::string presetTurtle(const std::vector<Preset>& presets) {
    std::ostringstream out;
    out << kPrefixes;
    for (size_t i = 0; i < presets.size(); ++i) {
        // Every parameter is written by symbol, with pset:value through portValue, so ranged
        // parameters appear in ms, dB or Hz, the same as their ports.
        out << "<" << presets[i].uri << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo " << appliesTo() << " ;\n"
            << "\trdfs:label " << quoted(presets[i].name) << " ;\n";
        if (!presets[i].description.empty())
            out << "\trdfs:comment " << quoted(presets[i].description) << " ;\n";
        out << "\tlv2:port [\n";
        for (uint32_t p = 0; p < uint32_t(kNumParams); ++p)
            out << (p ? "\t] , [\n" : "") << "\t\tlv2:symbol " << quoted(kParameterTable[p].symbol)
                << " ;\n"
                << "\t\tpset:value " << number(portValue(p, presets[i].values[p])) << "\n";
        out << "\t] .\n\n";
    }
    return out.str();
}

// The factory presets as the component gives them, with each one's parameter values.
bool readPresets(std::vector<Preset>& presets, std::string& error) {
    // The component is registered and opened as a host would open it. Every step below runs only
    // while status is still noErr, and closing and unregistering happen whatever failed.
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
    // The property is a single CFArrayRef, so the size of one CF reference.
    UInt32 size = sizeof(CFTypeRef);
    if (status == noErr)
        status = AudioUnitGetProperty(unit, kAudioUnitProperty_FactoryPresets,
                                      kAudioUnitScope_Global, 0, &list, &size);
    // The loop stops at the first failing call. A null list reads as no presets.
    for (CFIndex i = 0; status == noErr && list && i < CFArrayGetCount(list); ++i) {
        const auto* factory = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(list, i));
        // The URI comes from the array position: the first preset is <prefix>00.
        Preset preset{CFStringGetStdString(factory->presetName), {}, presetUri(size_t(i)), {}};
        // The preset is chosen by its number alone, with a null name. The parameters are then read
        // back from the unit.
        const AUPreset choice{factory->presetNumber, nullptr};
        status = AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset,
                                      kAudioUnitScope_Global, 0, &choice, sizeof choice);
        for (uint32_t p = 0; status == noErr && p < uint32_t(kNumParams); ++p)
            status = AudioUnitGetParameter(unit, p, kAudioUnitScope_Global, 0, &preset.values[p]);
        // The preset is pushed even after a failed read. status then stops the loop and the
        // function returns false, so main never writes it.
        presets.push_back(preset);
    }
    // The preset array belongs to the caller after AudioUnitGetProperty, so it is released here.
    if (list) CFRelease(list);
    CloseComponent(unit);
    UnregisterComponent(component);
    if (status != noErr) error = "the component's presets: status " + std::to_string(status);
    return status == noErr;
}

// Returns null for a missing key or for a value of another type. A "name" stored as a number, for
// example, reads as absent.
CFTypeRef valueFor(CFDictionaryRef state, const char* key, CFTypeID type) {
    CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    CFTypeRef value = CFDictionaryGetValue(state, name);
    CFRelease(name);
    return value && CFGetTypeID(value) == type ? value : nullptr;
}

UInt32 bigEndian32(const UInt8* p) {
    // Bytes 00 00 01 02 give 258.
    return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}

// One library preset: name, description and the values of the global block of "data".
bool readLibraryPreset(const std::filesystem::path& path, Preset& preset, std::string& error) {
    // An unreadable file or one that is not a dictionary leaves name empty and nothing found, so
    // the check at the end fails with the error message.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CFDataRef data =
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
    CFPropertyListRef state = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
    CFRelease(data);
    bool found[kNumParams] = {};
    if (state && CFGetTypeID(state) == CFDictionaryGetTypeID()) {
        auto d = CFDictionaryRef(state);
        preset.name = CFStringGetStdString(valueFor(d, "name", CFStringGetTypeID()));
        preset.description = CFStringGetStdString(valueFor(d, "description", CFStringGetTypeID()));
        if (auto blocks = CFDataRef(valueFor(d, "data", CFDataGetTypeID()))) {
            const UInt8* p = CFDataGetBytePtr(blocks);
            const size_t length = size_t(CFDataGetLength(blocks));
            // "data" is a run of blocks. Each block has a 12-byte header of scope, element and
            // count, then count pairs of parameter id and float bits, 8 bytes each, all
            // big-endian.
            for (size_t at = 0; at + 12 <= length;) {
                const UInt32 scope = bigEndian32(p + at), element = bigEndian32(p + at + 4);
                // The count is cut to what the data still holds. With 40 bytes and a block at 0,
                // 28 remain after the header, so at most 3 pairs are read, whatever the header
                // claims.
                const size_t count =
                    std::min<size_t>(bigEndian32(p + at + 8), (length - at - 12) / 8);
                at += 12;
                for (size_t k = 0; k < count; ++k, at += 8) {
                    const UInt32 id = bigEndian32(p + at), bits = bigEndian32(p + at + 4);
                    // Pairs outside global scope, element 0, or with unknown ids are skipped, but
                    // at still moves past them, so the next block is found.
                    if (scope != 0 || element != 0 || id >= UInt32(kNumParams)) continue;
                    // The decoded 32 bits are a float's representation, now in host byte order,
                    // and are copied into the value without conversion.
                    std::memcpy(&preset.values[id], &bits, sizeof bits);
                    found[id] = true;
                }
            }
        }
    }
    if (state) CFRelease(state);
    // For example, pause-echoes.aupreset becomes kLibraryUriPrefix followed by pause-echoes.
    preset.uri = kLibraryUriPrefix + path.stem().string();
    // A preset saved before the later parameters existed holds them at their defaults.
    for (int32_t id = kNumClassicParams; id < kNumParams; ++id)
        if (!found[id]) {
            // The later parameters take the effect's own default value, the same unit as the
            // values read from "data".
            preset.values[id] = kParameterTable[size_t(id)].defaultValue;
            found[id] = true;
        }
    // The preset needs a name, and every classic parameter must have come from the file, since
    // only the later ones were filled in.
    if (preset.name.empty() || std::count(found, found + kNumParams, true) != kNumParams) {
        error = path.string() + ": not a library preset with a name and every parameter";
        return false;
    }
    return true;
}

bool readLibrary(const std::string& folder, std::vector<Preset>& presets, std::string& error) {
    std::vector<std::filesystem::path> paths;
    // Only .aupreset files are taken. They are sorted by path so that the presets' order does not
    // depend on the directory's order.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".aupreset") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        Preset preset{};
        // The first unreadable preset stops the whole library, and its error is what main prints.
        if (!readLibraryPreset(path, preset, error)) return false;
        presets.push_back(preset);
    }
    return true;
}

bool writeFile(const std::string& path, const std::string& text) {
    // The file is truncated. It is closed before the check, so a failure to flush on close also
    // counts as a failed write.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) std::fprintf(stderr, "MakeTurtle: cannot write %s\n", path.c_str());
    return bool(file);
}

} // namespace

// Returns 2 for wrong usage, 1 when the presets cannot be read or a file cannot be written, and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: MakeTurtle <bundle folder> <binary> <minor version> "
                             "<micro version> <UI binary> [<preset library folder>]\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<Preset> presets;
    std::string error;
    // The factory presets come first and the library presets after them, in both manifest.ttl and
    // presets.ttl.
    if (!readPresets(presets, error) || (argc == 7 && !readLibrary(argv[6], presets, error))) {
        std::fprintf(stderr, "MakeTurtle: %s\n", error.c_str());
        return 1;
    }
    // && stops at the first failed write, so the files after it are not written.
    const bool written =
        writeFile(folder + "/manifest.ttl", manifestTurtle(argv[2], argv[5], presets)) &&
        writeFile(folder + "/quillfen.ttl", pluginTurtle(argv[3], argv[4])) &&
        writeFile(folder + "/presets.ttl", presetTurtle(presets));
    return written ? 0 : 1;
}
