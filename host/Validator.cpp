// The validator's harness: the phases in order, each run to its first failed check, and the
// checks and signals the phase files share.
#include "host/Validator.h"
#include "host/ValidatorPhases.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace quillfen::host::validation {

// Throws the Failure that runPhases catches, so a phase ends at its first failed check and why
// becomes that phase's detail.
void require(bool condition, const std::string& why) {
    if (!condition) throw Failure{why};
}

// Any status other than noErr fails, with the number appended to what, e.g. what + " answered
// status -50".
void requireNoErr(OSStatus status, const std::string& what) {
    if (status != noErr) throw Failure{what + " answered status " + std::to_string(status)};
}

// The generator is seeded, so equal seeds give equal signals; channels are filled one after
// another from the same random stream.
Planar noise(UInt32 channels, size_t frames, unsigned seed, float amplitude) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    Planar out(channels, std::vector<float>(frames));
    for (auto& channel : out)
        for (float& s : channel)
            s = dist(rng);
    return out;
}

Planar silence(UInt32 channels, size_t frames) {
    return Planar(channels, std::vector<float>(frames, 0.0f));
}

// Renders in slices of at most block frames, pointing each channel at the slice's offset. E.g.
// 1000 frames with block 137 gives seven slices of 137 and one of 41. The frame count comes from
// in[0], so in needs at least one channel. On the first non-zero status it stops and returns that
// status, and the frames not yet rendered stay zero in out.
OSStatus renderSignal(HostUnit& unit, const Planar& in, Planar& out, UInt32 outChannels,
                      UInt32 block) {
    const size_t frames = in[0].size();
    out.assign(outChannels, std::vector<float>(frames));
    std::vector<const float*> inPointers(in.size());
    std::vector<float*> outPointers(outChannels);
    for (size_t at = 0; at < frames; at += block) {
        const UInt32 n = UInt32(std::min<size_t>(block, frames - at));
        for (size_t c = 0; c < in.size(); ++c)
            inPointers[c] = in[c].data() + at;
        for (size_t c = 0; c < outChannels; ++c)
            outPointers[c] = out[c].data() + at;
        if (OSStatus status = unit.render(inPointers.data(), outPointers.data(), n)) return status;
    }
    return noErr;
}

// Sum of squares over every channel, accumulated in double and not divided by length, so longer
// signals give larger values.
double energy(const Planar& signal) {
    double sum = 0;
    for (const auto& channel : signal)
        for (float s : channel)
            sum += double(s) * double(s);
    return sum;
}

// An empty answer means the sample is acceptable. NaN, infinities and subnormals are always bad;
// inRange adds the check that the magnitude is at most 1. Zero falls to the default case and
// passes.
std::string badSample(float s, bool inRange) {
    switch (std::fpclassify(s)) {
    case FP_NAN:
        return "NaN";
    case FP_INFINITE:
        return "infinity";
    case FP_SUBNORMAL:
        return "a subnormal";
    default:
        return inRange && std::fabs(s) > 1 ? "the sample " + std::to_string(s) : "";
    }
}

// Looks at no more than frames samples per channel, fewer when a channel is shorter, and reports
// the first bad sample it meets with its frame. The channel is not named.
std::string unclean(const Planar& output, size_t frames) {
    for (const auto& channel : output)
        for (size_t f = 0; f < std::min(frames, channel.size()); ++f)
            if (std::string bad = badSample(channel[f], true); !bad.empty())
                return bad + " at frame " + std::to_string(f);
    return {};
}

// Three significant digits, e.g. 0.0123456 s prints as "12.3 ms".
std::string milliseconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g ms", seconds * 1000.0);
    return text;
}

// Negative wildcard counts print as they are, e.g. {-1,-2},{2,2} gives "-1 → -2, 2 → 2"; an empty
// list gives "none".
std::string configurationList(const std::vector<std::pair<int, int>>& configs) {
    std::string text;
    for (const auto& [in, out] : configs) {
        if (!text.empty()) text += ", ";
        text += std::to_string(in) + " → " + std::to_string(out);
    }
    return text.empty() ? "none" : text;
}

// Serialises the state as XML property-list bytes and fails the phase when Core Foundation cannot.
// The CFData is released once its bytes are copied.
std::vector<UInt8> xmlBytes(CFPropertyListRef state) {
    CFDataRef xml =
        CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    require(xml != nullptr, "the state is not a property list");
    std::vector<UInt8> bytes(CFDataGetBytePtr(xml), CFDataGetBytePtr(xml) + CFDataGetLength(xml));
    CFRelease(xml);
    return bytes;
}

// The thread fetches the parameter list and presets, then raises mReady and spins until go()
// raises it to 2 or mStop is set. Each of the count steps picks a random preset when presets exist
// and i % 50 equals presetAt (e.g. presetAt 7 picks at steps 7, 57, 107…). Otherwise it sets a
// random parameter to a random value within its range. mStatus keeps the last status that was not
// noErr.
ChangesFromAnotherThread::ChangesFromAnotherThread(HostUnit& unit, long count, long presetAt,
                                                   unsigned seed) {
    mThread = std::thread([this, &unit, count, presetAt, seed] {
        const auto list = unit.parameters();
        const size_t presets = unit.factoryPresets().size();
        std::mt19937 rng(seed);
        ++mReady;
        while (mReady.load() < 2 && !mStop.load())
            std::this_thread::yield();
        for (long i = 0; i < count && !mStop.load(); ++i) {
            OSStatus status = noErr;
            if (presets && i % 50 == presetAt) {
                status = unit.choosePreset(SInt32(size_t(rng()) % presets));
                ++mChoices;
            } else if (!list.empty()) {
                const auto& p = list[size_t(rng()) % list.size()];
                status = unit.setParameter(p.id, std::uniform_real_distribution<float>(
                                                     p.info.minValue, p.info.maxValue)(rng));
                ++mChanges;
            }
            if (status != noErr) mStatus = status;
        }
        mFinished = true;
    });
}

// This is the caller's half of the handshake: it raises mReady and waits until the thread has
// raised it too, so the changes begin only after go().
void ChangesFromAnotherThread::go() {
    ++mReady;
    while (mReady.load() < 2)
        std::this_thread::yield();
}

// Each call opens a fresh instance of the effect; a failure ends the phase with HostUnit's
// message.
std::unique_ptr<HostUnit> Validation::open() {
    std::string error;
    auto unit = HostUnit::open(mEffect.component, error);
    require(unit != nullptr, error);
    return unit;
}

// A fresh instance prepared for in → out channels at kRate, with maxFrames as its largest render;
// a refusal fails the phase.
std::unique_ptr<HostUnit> Validation::prepared(UInt32 in, UInt32 out, UInt32 maxFrames) {
    auto unit = open();
    requireNoErr(unit->prepare(in, out, kRate, maxFrames),
                 "initialising " + std::to_string(in) + " → " + std::to_string(out));
    return unit;
}

// Both counts must be positive, which skips wildcard and zero entries; only a strictly larger
// total replaces the best, so the first of equal totals wins. E.g. 1 → 1, 2 → 2, -1 → -1 gives 2 →
// 2.
std::pair<UInt32, UInt32> Validation::widest() {
    auto unit = open();
    std::pair<UInt32, UInt32> best{0, 0};
    for (const AUChannelInfo& c : unit->channelConfigurations())
        if (c.inChannels > 0 && c.outChannels > 0 &&
            UInt32(c.inChannels + c.outChannels) > best.first + best.second)
            best = {UInt32(c.inChannels), UInt32(c.outChannels)};
    require(best.first > 0, "the unit offers no channel configuration");
    return best;
}

// Every configuration as the unit offers it, wildcards included, read from a freshly opened
// instance.
std::vector<std::pair<int, int>> Validation::offered() {
    std::vector<std::pair<int, int>> out;
    for (const AUChannelInfo& c : open()->channelConfigurations())
        out.emplace_back(c.inChannels, c.outChannels);
    return out;
}

// Sets each listed parameter to the value derived from its info, failing at the first refusal.
void Validation::setAll(HostUnit& unit, const std::vector<ParameterDescription>& parameters,
                        const std::function<float(const AudioUnitParameterInfo&)>& value) {
    for (const auto& p : parameters)
        requireNoErr(unit.setParameter(p.id, value(p.info)), "setting " + p.name);
}

} // namespace quillfen::host::validation

namespace quillfen::host {

namespace {

using validation::Failure;
using validation::Validation;

// plain runs the phases not marked strict, stressOnly runs only the strict ones, and withStress
// runs both.
enum class Phases { plain, withStress, stressOnly };

// Only the bundle's effect component is validated; a bundle without one gives a single failed
// result. Phases report as each finishes, and a failed phase does not stop the later ones.
bool runPhases(const PluginBundle& bundle, const AllocationProbe* probe, Phases which,
               const std::function<void(const ValidationResult&)>& report) {
    const BundleComponent* effect = bundle.find(kAudioUnitType_Effect);
    if (!effect) {
        report({"effect component", false, bundle.path() + ": the bundle has no effect component"});
        return false;
    }
    Validation v(*effect, probe);
    const struct {
        const char* name;
        std::string (Validation::*run)();
        bool strict = false;
    } phases[] = {
        {"open and close", &Validation::openAndClose},
        {"default formats", &Validation::defaultFormats},
        {"channel configurations", &Validation::channelConfigurations},
        {"parameters", &Validation::parameters},
        {"display strings", &Validation::displayStrings},
        {"render sizes", &Validation::renderSizes},
        {"render above the maximum", &Validation::renderAboveMaximum},
        {"scheduled events", &Validation::scheduledEvents},
        {"reset", &Validation::reset},
        {"bypass", &Validation::bypass},
        {"factory presets", &Validation::factoryPresets},
        {"state save and restore", &Validation::state},
        {"sound values", &Validation::soundValues},
        {"no allocation during render", &Validation::allocations},
        {"parameters from another thread", &Validation::threads},
        {"view", &Validation::view},
        {"stress: parameters from another thread", &Validation::stressThreads, true},
        {"stress: random programs and states", &Validation::stressStates, true},
        {"stress: every parameter random at every block size", &Validation::stressFuzzedRenders,
         true},
        {"stress: view opened and closed while rendering", &Validation::stressViewWhileRendering,
         true},
    };
    bool all = true;
    for (const auto& phase : phases) {
        // E.g. under stressOnly the sixteen plain phases are skipped and only the four stress
        // phases run, in table order.
        if (phase.strict ? which == Phases::plain : which == Phases::stressOnly) continue;
        ValidationResult result{phase.name, true, {}};
        try {
            // A passing phase's returned text becomes its detail. Only Failure is caught, so any
            // other exception propagates out of runPhases.
            result.detail = (v.*phase.run)();
        } catch (const Failure& f) {
            result.passed = false;
            result.detail = f.why;
        }
        all = all && result.passed;
        report(result);
    }
    return all;
}

} // namespace

// strict runs all twenty phases; otherwise only the sixteen plain ones run.
bool validateBundle(const PluginBundle& bundle, const AllocationProbe* probe, bool strict,
                    const std::function<void(const ValidationResult&)>& report) {
    return runPhases(bundle, probe, strict ? Phases::withStress : Phases::plain, report);
}

bool stressBundle(const PluginBundle& bundle,
                  const std::function<void(const ValidationResult&)>& report) {
    return runPhases(bundle, nullptr, Phases::stressOnly, report);
}

} // namespace quillfen::host
