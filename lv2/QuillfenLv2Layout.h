// What the LV2 bundle and the plug-in binary must agree on: the URIs, the port layout and the
// component the wrapper opens. The Turtle generator writes the bundle's description from it
// and the wrapper reads its ports by it, so the two cannot drift apart.
//
// Ports, the same for both plug-ins (kPortRuns): the eleven parameters at the index of the
// parameter (0 … 10), the enable port, the audio inputs, the audio outputs, the three meter
// outputs (what the trigger did in the latest run), the parameters detector … sync, the time
// input, listen, the key inputs (keyed plug-ins only), the tempo output, then gate and every
// parameter after it.
#pragma once

#include "QuillfenIdentity.h"
#include "effect/QuillfenParameters.h"
#include "platform/audiounit/AUComponent.h"

#include <cstdint>
#include <string>

extern "C" ComponentResult QuillfenEntry(ComponentParameters* params, void* storage);

namespace quillfen::lv2 {

// The URIs, from the product's identity.
using identity::kMonoKeyUri;
using identity::kMonoUri;
using identity::kPresetUriPrefix;
using identity::kProjectUri;
using identity::kStateKeyUri;
using identity::kStereoKeyUri;
using identity::kStereoUri;
using identity::kUiUri;

// The ports in index order, in runs. The last run takes every parameter from gate on, so a
// parameter added after the last one gets the port after every port before it, key inputs
// included. A later kind of port goes at the end: the last run then ends at the parameters it
// holds by then, and a new last run after the new port takes those added later, so that no
// index moves.
enum class PortKind : uint32_t {
    kParameters,
    kEnable,
    kAudioIn,
    kAudioOut,
    kMeters,
    kTime,
    kKeyIn, // the keyed plug-ins' key inputs, as many as the audio inputs; none elsewhere
    kTempo, // the tempo output
};
struct PortRun {
    PortKind kind;
    uint32_t first = 0, count = 0; // parameters: the first parameter of the run and how many
};
inline constexpr PortRun kPortRuns[] = {
    {PortKind::kParameters, 0, uint32_t(kNumClassicParams)},
    {PortKind::kEnable},
    {PortKind::kAudioIn},
    {PortKind::kAudioOut},
    {PortKind::kMeters},
    {PortKind::kParameters, uint32_t(kNumClassicParams), uint32_t(kSync + 1 - kNumClassicParams)},
    {PortKind::kTime},
    {PortKind::kParameters, uint32_t(kListen), 1},
    {PortKind::kKeyIn},
    {PortKind::kTempo},
    {PortKind::kParameters, uint32_t(kGate), uint32_t(kNumParams - kGate)},
};

// The control outputs (what the trigger did in the latest run): whether the trigger held at
// any frame of the run (0 or 1), the run's highest level compared with the threshold (|mono
// input|, or the detected peak or RMS level; 0 … 1, on the threshold's scale), and the echo's
// smoothed wet gain at the run's end.
enum class Meter : uint32_t { kTrigger, kLevel, kEcho };
constexpr uint32_t kNumMeters = 3;
inline constexpr const char* kMeterSymbols[kNumMeters] = {"trigger", "level", "echo"};

// The time input: an atom:Sequence of time:Position objects, of which the plug-in reads
// time:beatsPerMinute (and time:beat); without one, the tempo is 120 BPM.
inline constexpr const char* kTimeSymbol = "time";

// The tempo output: the host's tempo (BPM) as the plug-in last heard it on the time input, 0
// while it has heard none (it then plays at 120 BPM); for the UI's panel.
inline constexpr const char* kTempoSymbol = "tempo";

constexpr uint32_t runSize(const PortRun& run, uint32_t channels, bool keyed = false) {
    switch (run.kind) {
    case PortKind::kParameters:
        return run.count;
    case PortKind::kAudioIn:
    case PortKind::kAudioOut:
        return channels;
    case PortKind::kKeyIn:
        return keyed ? channels : 0;
    case PortKind::kMeters:
        return kNumMeters;
    case PortKind::kEnable:
    case PortKind::kTime:
    case PortKind::kTempo:
        break;
    }
    return 1;
}
// The index of the first port of the first run of kind.
constexpr uint32_t runStart(uint32_t channels, PortKind kind, bool keyed = false) {
    uint32_t index = 0;
    for (const PortRun& run : kPortRuns) {
        if (run.kind == kind) return index;
        index += runSize(run, channels, keyed);
    }
    return index;
}
// Every port of the plain plug-ins, or with keyed of the keyed ones.
constexpr uint32_t portCount(uint32_t channels, bool keyed = false) {
    uint32_t count = 0;
    for (const PortRun& run : kPortRuns)
        count += runSize(run, channels, keyed);
    return count;
}

constexpr uint32_t kEnabledPort = runStart(1, PortKind::kEnable);
constexpr uint32_t kFirstAudioPort = runStart(1, PortKind::kAudioIn);

constexpr uint32_t inputPort(uint32_t channel) {
    return kFirstAudioPort + channel;
}
constexpr uint32_t outputPort(uint32_t channels, uint32_t channel) {
    return runStart(channels, PortKind::kAudioOut) + channel;
}
constexpr uint32_t meterPort(uint32_t channels, Meter meter) {
    return runStart(channels, PortKind::kMeters) + uint32_t(meter);
}
constexpr uint32_t timePort(uint32_t channels) {
    return runStart(channels, PortKind::kTime);
}
constexpr uint32_t tempoPort(uint32_t channels, bool keyed = false) {
    return runStart(channels, PortKind::kTempo, keyed);
}

// The port of a parameter: the classic eleven at their own index, the later ones after every
// port that came before them.
constexpr uint32_t parameterPort(uint32_t channels, uint32_t parameter, bool keyed = false) {
    uint32_t index = 0;
    for (const PortRun& run : kPortRuns) {
        if (run.kind == PortKind::kParameters && parameter >= run.first &&
            parameter < run.first + run.count)
            return index + parameter - run.first;
        index += runSize(run, channels, keyed);
    }
    return index;
}
// The parameter a port carries; kNumParams for a port that carries none.
constexpr uint32_t parameterOfPort(uint32_t channels, uint32_t port, bool keyed = false) {
    uint32_t index = 0;
    for (const PortRun& run : kPortRuns) {
        const uint32_t size = runSize(run, channels, keyed);
        if (port < index + size)
            return run.kind == PortKind::kParameters ? run.first + port - index
                                                     : uint32_t(kNumParams);
        index += size;
    }
    return uint32_t(kNumParams);
}

// The keyed plug-ins have the same ports and the key (sidechain) inputs, as many as the audio
// inputs: what the trigger listens to with listen "key"; a key port the host leaves
// unconnected is silence. (They are plug-ins of their own, so that a host that takes only one
// audio input group, or maps a file's channels to every audio input, keeps the others.)
constexpr uint32_t keyPort(uint32_t channels, uint32_t channel) {
    return runStart(channels, PortKind::kKeyIn, true) + channel;
}

namespace detail {
// Every parameter has one port, in the order of the record.
constexpr bool everyParameterOnce() {
    uint32_t next = 0;
    for (const PortRun& run : kPortRuns)
        if (run.kind == PortKind::kParameters) {
            if (run.first != next) return false;
            next += run.count;
        }
    return next == uint32_t(kNumParams);
}
} // namespace detail
static_assert(detail::everyParameterOnce(), "each parameter needs a port run, in record order");

// A parameter's value as its port carries it: times in ms, differences in dB and frequencies
// in Hz, every other value as the effect holds it (0 … 1); and back.
inline float portValue(uint32_t parameter, float value) {
    const ParameterInfo& p = kParameterTable[parameter];
    return p.ranged() ? float(unitOf(p, value)) : value;
}
inline float parameterValue(uint32_t parameter, float carried) {
    const ParameterInfo& p = kParameterTable[parameter];
    return p.ranged() ? valueOfUnit(p, carried) : carried;
}

// Registers the effect component under the description it has in Quillfen.component, so
// that a saved state, which names its component, is the same dictionary here and in an
// .aupreset file. The caller unregisters it.
inline Component registerQuillfenComponent() {
    const ComponentDescription desc{identity::kType, identity::kSubtype, identity::kManufacturer, 0,
                                    0};
    return RegisterComponentEntry(&desc, &QuillfenEntry,
                                  __CFStringMakeConstantString(identity::kComponentName),
                                  identity::kComponentVersion);
}

} // namespace quillfen::lv2
