// The validator's phases on what a unit keeps and gives: factory presets, saved state, and
// the values of its sound.
#include "host/ValidatorPhases.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <algorithm>
#include <cmath>

namespace quillfen::host::validation {

// Each offered preset is chosen in turn and must then read back as the current preset with the
// same number and name. The search for the highest starts at 0, so a list of only negative numbers
// still probes number 1.
std::string Validation::factoryPresets() {
    auto unit = prepared(widest().first, widest().second, 512);
    const auto presets = unit->factoryPresets();
    if (presets.empty()) return "none offered";
    SInt32 highest = 0;
    for (const auto& [number, name] : presets) {
        requireNoErr(unit->choosePreset(number), "choosing preset " + std::to_string(number));
        const auto current = unit->currentPreset();
        require(current.first == number && current.second == name,
                "after choosing preset " + std::to_string(number) + " the current preset is " +
                    std::to_string(current.first) + " \"" + current.second + "\"");
        highest = std::max(highest, number);
    }
    // highest + 1 lies beyond every offered number and must be refused: with presets 0, 1 and 2 it
    // asks for 3.
    require(unit->choosePreset(highest + 1) != noErr,
            "preset " + std::to_string(highest + 1) + " does not exist but was accepted");
    return std::to_string(presets.size()) + " presets (\"" + presets.front().second +
           "\" …) chosen in turn; number " + std::to_string(highest + 1) + " refused";
}

// Sets each parameter to a distinct point of its range, saves, pushes every parameter to its
// maximum and restores. Three checks follow: each value is back within 1e-6, a second save matches
// the first byte for byte, and a fresh instance given the first state saves the same bytes.
std::string Validation::state() {
    auto unit = prepared(widest().first, widest().second, 512);
    const auto list = unit->parameters();
    std::vector<float> saved;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& info = list[i].info;
        // Parameter i gets (i+1)/(n+2) of its range: with 3 parameters 1/5, 2/5 and 3/5, never an
        // end, so moving everything to the maximum changes each one whose range is not empty.
        saved.push_back(info.minValue +
                        (info.maxValue - info.minValue) * float(i + 1) / float(list.size() + 2));
        requireNoErr(unit->setParameter(list[i].id, saved.back()), "setting " + list[i].name);
    }
    // OwnedState releases each saved property list whether the phase returns or throws.
    OwnedState first, second, third;
    requireNoErr(unit->saveState(first.state), "saving the state");
    const auto bytes = xmlBytes(first.state);
    setAll(*unit, list, [](const AudioUnitParameterInfo& i) { return i.maxValue; });
    requireNoErr(unit->restoreState(first.state), "restoring the state");
    for (size_t i = 0; i < list.size(); ++i) {
        float value = NAN;
        requireNoErr(unit->getParameter(list[i].id, value), "getting " + list[i].name);
        require(std::fabs(value - saved[i]) <= 1e-6f,
                list[i].name + " is " + std::to_string(value) + " after the restore, not " +
                    std::to_string(saved[i]));
    }
    requireNoErr(unit->saveState(second.state), "saving the restored state");
    require(xmlBytes(second.state) == bytes, "the restored state does not save byte-identical");
    // A separate instance, prepared the same way, must take the first state and save exactly the
    // same bytes.
    auto fresh = prepared(widest().first, widest().second, 512);
    requireNoErr(fresh->restoreState(first.state), "restoring into a new instance");
    requireNoErr(fresh->saveState(third.state), "saving from the new instance");
    require(xmlBytes(third.state) == bytes,
            "a new instance given the state does not save it byte-identical");
    return "restored state saves byte-identical (" + std::to_string(bytes.size()) +
           " bytes of XML), in the same and in a new instance";
}

// Five settings, each on a fresh instance: defaults, every maximum, every minimum and two random
// draws. badSample is called with inRange false, so values beyond -1 … 1 pass here; only NaN,
// infinity and subnormals fail, and the first one throws with its frame and setting.
std::string Validation::soundValues() {
    const auto [in, out] = widest();
    struct Setting {
        const char* name;
        std::function<float(const AudioUnitParameterInfo&, size_t)> value;
    };
    // The 256 values come from a fixed seed, so every run uses the same ones; parameter k takes
    // entry k mod 256.
    std::mt19937 rng(99);
    std::vector<float> randoms(256);
    for (float& r : randoms)
        r = std::uniform_real_distribution<float>(0, 1)(rng);
    const Setting settings[] = {
        {"defaults", [](const AudioUnitParameterInfo& i, size_t) { return i.defaultValue; }},
        {"all at maximum", [](const AudioUnitParameterInfo& i, size_t) { return i.maxValue; }},
        {"all at minimum", [](const AudioUnitParameterInfo& i, size_t) { return i.minValue; }},
        {"random",
         [&](const AudioUnitParameterInfo& i, size_t k) {
             return i.minValue + (i.maxValue - i.minValue) * randoms[k % randoms.size()];
         }},
        {"random",
         [&](const AudioUnitParameterInfo& i, size_t k) {
             // The second random setting reads 97 entries further on: parameter 0 takes entry 97,
             // parameter 200 entry 41, since 297 mod 256 is 41.
             return i.minValue + (i.maxValue - i.minValue) * randoms[(k + 97) % randoms.size()];
         }},
    };
    // One second of noise at 0.9 (kRate frames) and twice as many frames of silence.
    const Planar sound = noise(in, size_t(kRate), 8, 0.9f), quiet = silence(in, size_t(2 * kRate));
    int count = 0;
    for (const Setting& setting : settings) {
        auto unit = prepared(in, out, 512);
        const auto list = unit->parameters();
        for (size_t k = 0; k < list.size(); ++k)
            requireNoErr(unit->setParameter(list[k].id, setting.value(list[k].info, k)),
                         "setting " + list[k].name);
        // The silence follows the noise on the same instance, so it checks the tail the noise
        // leaves behind.
        for (const Planar* input : {&sound, &quiet}) {
            Planar output;
            requireNoErr(renderSignal(*unit, *input, output, out, 512), "a render");
            for (const auto& channel : output)
                for (size_t f = 0; f < channel.size(); ++f)
                    if (std::string bad = badSample(channel[f], false); !bad.empty())
                        throw Failure{bad + " at frame " + std::to_string(f) + " of the " +
                                      (input == &sound ? "noise" : "silence after noise") +
                                      " with " + setting.name + " settings"};
        }
        ++count;
    }
    return std::to_string(count) + " settings: none in 1 s of noise and 2 s of silence after it";
}

} // namespace quillfen::host::validation
