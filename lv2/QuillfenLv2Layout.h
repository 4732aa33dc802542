// What the LV2 bundle and the plug-in binary must agree on: the URIs, the port layout and the
// component the wrapper opens. The Turtle generator writes the bundle's description from it
// and the wrapper reads its ports by it, so the two cannot drift apart.
//
// Ports, the same for both plug-ins: the eleven parameters at the index of the parameter
// (0 … 10), the enable port, then the audio inputs, then the audio outputs, then the three
// meter outputs (what the trigger did in the latest run).
#pragma once

#include "QuillfenIdentity.h"
#include "effect/QuillfenParameters.h"
#include "platform/audiounit/AUComponent.h"

#include <cstdint>
#include <string>

extern "C" ComponentResult QuillfenEntry(ComponentParameters* params, void* storage);

namespace quillfen::lv2 {

// The URIs, from the product's identity.
using identity::kMonoUri;
using identity::kPresetUriPrefix;
using identity::kProjectUri;
using identity::kStateKeyUri;
using identity::kStereoUri;
using identity::kUiUri;

constexpr uint32_t kEnabledPort = kNumClassicParams;
constexpr uint32_t kFirstAudioPort = kEnabledPort + 1;

constexpr uint32_t inputPort(uint32_t channel) {
    return kFirstAudioPort + channel;
}
constexpr uint32_t outputPort(uint32_t channels, uint32_t channel) {
    return kFirstAudioPort + channels + channel;
}

// The control outputs after the audio ports, so that no earlier index moves: whether the
// trigger held at any frame of the run (0 or 1), the run's highest level compared with the
// threshold (|mono input|, or the detected peak or RMS level; 0 … 1, on the threshold's
// scale), and the echo's smoothed wet gain at the run's end.
enum class Meter : uint32_t { kTrigger, kLevel, kEcho };
constexpr uint32_t kNumMeters = 3;
inline constexpr const char* kMeterSymbols[kNumMeters] = {"trigger", "level", "echo"};

constexpr uint32_t meterPort(uint32_t channels, Meter meter) {
    return kFirstAudioPort + 2 * channels + uint32_t(meter);
}
// The parameters added after the first eleven follow every earlier port, the meters included,
// in the order of the parameter record.
constexpr uint32_t parameterPort(uint32_t channels, uint32_t parameter) {
    return parameter < uint32_t(kNumClassicParams)
               ? parameter
               : kFirstAudioPort + 2 * channels + kNumMeters + parameter - kNumClassicParams;
}
// The parameter a port carries; kNumParams for a port that carries none.
constexpr uint32_t parameterOfPort(uint32_t channels, uint32_t port) {
    const uint32_t later = kFirstAudioPort + 2 * channels + kNumMeters;
    if (port < uint32_t(kNumClassicParams)) return port;
    if (port >= later && port < later + uint32_t(kNumParams - kNumClassicParams))
        return port - later + kNumClassicParams;
    return kNumParams;
}
constexpr uint32_t portCount(uint32_t channels) {
    return kFirstAudioPort + 2 * channels + kNumMeters + uint32_t(kNumParams - kNumClassicParams);
}

// A parameter's value as its port carries it: times in ms and differences in dB, every other
// value as the effect holds it (0 … 1); and back.
inline float portValue(uint32_t parameter, float value) {
    const ParameterInfo& p = kParameterTable[parameter];
    const bool inUnits = p.unit == ParameterUnit::kTime || p.unit == ParameterUnit::kDecibels;
    return inUnits ? float(unitOf(p, value)) : value;
}
inline float parameterValue(uint32_t parameter, float carried) {
    const ParameterInfo& p = kParameterTable[parameter];
    const bool inUnits = p.unit == ParameterUnit::kTime || p.unit == ParameterUnit::kDecibels;
    return inUnits ? valueOfUnit(p, carried) : carried;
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
