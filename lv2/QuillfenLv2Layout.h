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

inline constexpr const char* kProjectUri = "urn:veldrani:quillfen";
inline constexpr const char* kStereoUri = "urn:veldrani:quillfen:stereo";
inline constexpr const char* kMonoUri = "urn:veldrani:quillfen:mono";
// The editor as an LV2 UI (ui:X11UI), one for both plug-ins.
inline constexpr const char* kUiUri = "urn:veldrani:quillfen:ui";
// A factory preset is this prefix and its two-digit number.
inline constexpr const char* kPresetUriPrefix = "urn:veldrani:quillfen:preset:";
// The saved state: the component's state dictionary as an XML property list, in one
// atom:String property. A later format takes a new key, so an old plug-in never misreads it.
inline constexpr const char* kStateKeyUri = "urn:veldrani:quillfen#state.v1";

constexpr uint32_t kEnabledPort = kNumParams;
constexpr uint32_t kFirstAudioPort = kEnabledPort + 1;

constexpr uint32_t inputPort(uint32_t channel) {
    return kFirstAudioPort + channel;
}
constexpr uint32_t outputPort(uint32_t channels, uint32_t channel) {
    return kFirstAudioPort + channels + channel;
}

// The control outputs after the audio ports, so that no earlier index moves: whether the
// trigger held at any frame of the run (0 or 1), the run's peak |mono input| (0 … 1, on the
// threshold's scale), and the echo's smoothed wet gain at the run's end.
enum class Meter : uint32_t { kTrigger, kLevel, kEcho };
constexpr uint32_t kNumMeters = 3;
inline constexpr const char* kMeterSymbols[kNumMeters] = {"trigger", "level", "echo"};

constexpr uint32_t meterPort(uint32_t channels, Meter meter) {
    return kFirstAudioPort + 2 * channels + uint32_t(meter);
}
constexpr uint32_t portCount(uint32_t channels) {
    return kFirstAudioPort + 2 * channels + kNumMeters;
}

// The port symbol of a parameter name: a C identifier, so '-' and '.' become '_'
// ("tresh.length" is tresh_length).
inline std::string symbolOf(const char* name) {
    std::string symbol(name);
    for (char& c : symbol) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && !(c >= '0' && c <= '9')) c = '_';
    }
    if (symbol.empty() || (symbol[0] >= '0' && symbol[0] <= '9')) symbol.insert(0, "_");
    return symbol;
}

// Registers the effect component under the description it has in Quillfen.component, so
// that a saved state, which names its component, is the same dictionary here and in an
// .aupreset file. The caller unregisters it.
inline Component registerQuillfenComponent() {
    const ComponentDescription desc{identity::kType, identity::kSubtype, identity::kManufacturer, 0,
                                    0};
    return RegisterComponentEntry(&desc, &QuillfenEntry, CFSTR("Veldrani: Quillfen"),
                                  identity::kComponentVersion);
}

} // namespace quillfen::lv2
