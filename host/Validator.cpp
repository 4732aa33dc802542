#include "host/Validator.h"
#include "host/EditorSession.h"
#include "host/HostUnit.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace quillfen::host {
namespace {

constexpr Float64 kRate = 44100.0;
// The largest block the validator asks the unit to accept; renders go up to it.
constexpr UInt32 kMaxFrames = 4096;
constexpr UInt32 kRenderSizes[] = {64, 137, 256, 512, kMaxFrames};

// A phase stops at its first failed check by throwing one of these.
struct Failure {
    std::string why;
};

void require(bool condition, const std::string& why) {
    if (!condition) throw Failure{why};
}

void requireNoErr(OSStatus status, const std::string& what) {
    if (status != noErr) throw Failure{what + " answered status " + std::to_string(status)};
}

using Planar = std::vector<std::vector<float>>;

Planar noise(UInt32 channels, size_t frames, unsigned seed, float amplitude = 0.5f) {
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

// Renders the whole of in through unit in blocks of block frames into out (resized to
// outChannels); answers the first failing status.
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

double energy(const Planar& signal) {
    double sum = 0;
    for (const auto& channel : signal)
        for (float s : channel)
            sum += double(s) * double(s);
    return sum;
}

// What is wrong with a sample a unit should never give: NaN, infinity or a subnormal, and with
// inRange a value outside -1 … 1. Empty when nothing is.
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

// Empty when each of the first frames samples of every channel is a number within -1 … 1 that
// is not subnormal; else what and where.
std::string unclean(const Planar& output, size_t frames = SIZE_MAX) {
    for (const auto& channel : output)
        for (size_t f = 0; f < std::min(frames, channel.size()); ++f)
            if (std::string bad = badSample(channel[f], true); !bad.empty())
                return bad + " at frame " + std::to_string(f);
    return {};
}

std::string milliseconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g ms", seconds * 1000.0);
    return text;
}

std::string configurationList(const std::vector<std::pair<int, int>>& configs) {
    std::string text;
    for (const auto& [in, out] : configs) {
        if (!text.empty()) text += ", ";
        text += std::to_string(in) + " → " + std::to_string(out);
    }
    return text.empty() ? "none" : text;
}

class Validation {
public:
    Validation(const BundleComponent& effect, const AllocationProbe* probe)
        : mEffect(effect), mProbe(probe) {}

    std::string openAndClose();
    std::string defaultFormats();
    std::string channelConfigurations();
    std::string parameters();
    std::string displayStrings();
    std::string renderSizes();
    std::string renderAboveMaximum();
    std::string scheduledEvents();
    std::string reset();
    std::string bypass();
    std::string factoryPresets();
    std::string state();
    std::string soundValues();
    std::string allocations();
    std::string threads();
    std::string view();

    // The strict phases: stress as a plug-in validator at its strictest runs it.
    std::string stressThreads();
    std::string stressStates();
    std::string stressFuzzedRenders();
    std::string stressViewWhileRendering();

private:
    std::unique_ptr<HostUnit> open() {
        std::string error;
        auto unit = HostUnit::open(mEffect.component, error);
        require(unit != nullptr, error);
        return unit;
    }
    // An instance prepared for in → out at 44100 Hz with blocks up to maxFrames.
    std::unique_ptr<HostUnit> prepared(UInt32 in, UInt32 out, UInt32 maxFrames = kMaxFrames) {
        auto unit = open();
        requireNoErr(unit->prepare(in, out, kRate, maxFrames),
                     "initialising " + std::to_string(in) + " → " + std::to_string(out));
        return unit;
    }
    // The widest configuration the unit offers (2 → 2 for a stereo effect).
    std::pair<UInt32, UInt32> widest() {
        auto unit = open();
        std::pair<UInt32, UInt32> best{0, 0};
        for (const AUChannelInfo& c : unit->channelConfigurations())
            if (c.inChannels > 0 && c.outChannels > 0 &&
                UInt32(c.inChannels + c.outChannels) > best.first + best.second)
                best = {UInt32(c.inChannels), UInt32(c.outChannels)};
        require(best.first > 0, "the unit offers no channel configuration");
        return best;
    }
    std::vector<std::pair<int, int>> offered() {
        std::vector<std::pair<int, int>> out;
        for (const AUChannelInfo& c : open()->channelConfigurations())
            out.emplace_back(c.inChannels, c.outChannels);
        return out;
    }
    static void setAll(HostUnit& unit, const std::vector<ParameterDescription>& parameters,
                       const std::function<float(const AudioUnitParameterInfo&)>& value) {
        for (const auto& p : parameters)
            requireNoErr(unit.setParameter(p.id, value(p.info)), "setting " + p.name);
    }

    const BundleComponent& mEffect;
    const AllocationProbe* mProbe;
};

std::string Validation::openAndClose() {
    using Clock = std::chrono::steady_clock;
    auto t0 = Clock::now();
    open().reset();
    const double cold = std::chrono::duration<double>(Clock::now() - t0).count();
    const CFIndex live = CFRuntimeLiveObjectCount();
    constexpr int kWarm = 20;
    t0 = Clock::now();
    for (int i = 0; i < kWarm; ++i)
        open().reset();
    const double warm = std::chrono::duration<double>(Clock::now() - t0).count() / kWarm;
    require(CFRuntimeLiveObjectCount() == live, std::to_string(CFRuntimeLiveObjectCount() - live) +
                                                    " objects left behind after " +
                                                    std::to_string(kWarm) + " opens and closes");
    return "cold " + milliseconds(cold) + ", warm " + milliseconds(warm);
}

std::string Validation::defaultFormats() {
    auto unit = open();
    std::string text;
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        const char* side = scope == kAudioUnitScope_Input ? "input" : "output";
        AudioStreamBasicDescription format{};
        UInt32 size = sizeof format;
        requireNoErr(AudioUnitGetProperty(unit->unit(), kAudioUnitProperty_StreamFormat, scope, 0,
                                          &format, &size),
                     std::string("the ") + side + " stream format");
        require(IsCanonicalStreamFormat(format) && format.mChannelsPerFrame > 0 &&
                    format.mSampleRate > 0,
                std::string("the ") + side + " format is not 32-bit float, non-interleaved");
        if (!text.empty()) text += ", ";
        text += std::string(side) + " " + std::to_string(format.mChannelsPerFrame) + " ch at " +
                std::to_string(long(format.mSampleRate)) + " Hz";
    }
    requireNoErr(AudioUnitInitialize(unit->unit()), "initialising with the default formats");
    return text + ", 32-bit float, non-interleaved; initialises as it is";
}

std::string Validation::channelConfigurations() {
    const auto configs = offered();
    require(!configs.empty(), "the unit offers no channel configuration");
    std::vector<std::pair<int, int>> refused;
    for (const auto& [in, out] : configs) {
        if (in <= 0 || out <= 0) continue; // wildcard entries are not tried one by one
        auto unit = prepared(UInt32(in), UInt32(out), 512);
        Planar output;
        requireNoErr(renderSignal(*unit, noise(UInt32(in), 512, 1), output, UInt32(out), 512),
                     "a render in " + std::to_string(in) + " → " + std::to_string(out));
    }
    const bool wildcards = std::any_of(configs.begin(), configs.end(),
                                       [](auto c) { return c.first < 0 || c.second < 0; });
    if (!wildcards)
        for (int in = 1; in <= 3; ++in)
            for (int out = 1; out <= 3; ++out) {
                if (std::find(configs.begin(), configs.end(), std::pair{in, out}) != configs.end())
                    continue;
                auto unit = open();
                require(unit->prepare(UInt32(in), UInt32(out), kRate, 512) != noErr,
                        std::to_string(in) + " → " + std::to_string(out) +
                            " is not offered but was accepted");
                refused.emplace_back(in, out);
            }
    return configurationList(configs) + " accepted; " + configurationList(refused) + " refused";
}

std::string Validation::parameters() {
    auto unit = prepared(widest().first, widest().second);
    const auto list = unit->parameters();
    if (list.empty()) return "no parameters";
    int trips = 0;
    for (const auto& p : list) {
        const auto& info = p.info;
        require(!p.name.empty(), "parameter " + std::to_string(p.id) + " has no name");
        require(info.minValue < info.maxValue, p.name + ": the minimum is not below the maximum");
        require(info.defaultValue >= info.minValue && info.defaultValue <= info.maxValue,
                p.name + ": the default lies outside the range");
        require((info.flags & kAudioUnitParameterFlag_IsReadable) &&
                    (info.flags & kAudioUnitParameterFlag_IsWritable),
                p.name + ": not readable and writable");
        for (float value : {info.minValue, info.defaultValue, info.maxValue}) {
            requireNoErr(unit->setParameter(p.id, value), "setting " + p.name);
            float back = NAN;
            requireNoErr(unit->getParameter(p.id, back), "getting " + p.name);
            require(std::fabs(back - value) <= 1e-6f * (info.maxValue - info.minValue),
                    p.name + " set to " + std::to_string(value) + " reads back " +
                        std::to_string(back));
            ++trips;
        }
    }
    return std::to_string(list.size()) + " parameters; " + std::to_string(trips) +
           " set/get round trips at minimum, default and maximum";
}

std::string Validation::displayStrings() {
    auto unit = prepared(widest().first, widest().second);
    const auto list = unit->parameters();
    int strings = 0;
    std::string example;
    for (const auto& p : list) {
        float before = NAN, after = NAN;
        requireNoErr(unit->getParameter(p.id, before), "getting " + p.name);
        require(!unit->displayText(p.id).empty(), p.name + ": no display string for its value");
        for (float value : {p.info.minValue, p.info.defaultValue, p.info.maxValue}) {
            const std::string text = unit->displayText(p.id, &value);
            require(!text.empty(), p.name + ": no display string for " + std::to_string(value));
            if (example.empty() && value == p.info.defaultValue)
                example = "\"" + p.name + "\" at its default: \"" + text + "\"";
            ++strings;
        }
        requireNoErr(unit->getParameter(p.id, after), "getting " + p.name);
        require(before == after, p.name + ": asking for a display string changed the value");
    }
    return std::to_string(strings) + " strings, e.g. " + example;
}

std::string Validation::renderSizes() {
    const auto [in, out] = widest();
    auto unit = prepared(in, out);
    std::string sizes;
    for (UInt32 frames : kRenderSizes) {
        Planar output;
        requireNoErr(renderSignal(*unit, noise(in, frames, frames), output, out, frames),
                     "a render of " + std::to_string(frames) + " frames");
        for (const auto& channel : output)
            for (float s : channel)
                require(std::isfinite(s), "a render of " + std::to_string(frames) +
                                              " frames gave a sample that is not finite");
        sizes += (sizes.empty() ? "" : ", ") + std::to_string(frames);
    }
    return std::to_string(in) + " → " + std::to_string(out) + " at " + sizes + " frames";
}

std::string Validation::renderAboveMaximum() {
    const auto [in, out] = widest();
    auto unit = prepared(in, out);
    const UInt32 frames = kMaxFrames + 1;
    Planar input = noise(in, frames, 3), output;
    const OSStatus status = renderSignal(*unit, input, output, out, frames);
    require(status == kAudioUnitErr_TooManyFramesToProcess,
            std::to_string(frames) + " frames above a maximum of " + std::to_string(kMaxFrames) +
                " answered status " + std::to_string(status));
    return std::to_string(frames) + " frames refused with kAudioUnitErr_TooManyFramesToProcess";
}

std::string Validation::scheduledEvents() {
    const auto [in, out] = widest();
    constexpr UInt32 kBlock = 512, kAt = 100;
    auto sliced = prepared(in, out, kBlock), split = prepared(in, out, kBlock),
         plain = prepared(in, out, kBlock);
    const auto list = sliced->parameters();
    require(!list.empty(), "no parameters to schedule");
    const auto minimum = [](const AudioUnitParameterInfo& i) { return i.minValue; };
    const auto maximum = [](const AudioUnitParameterInfo& i) { return i.maxValue; };
    for (HostUnit* u : {sliced.get(), split.get(), plain.get()})
        setAll(*u, list, minimum);
    const Planar warmUp = noise(in, kBlock, 11), block = noise(in, kBlock, 12);
    Planar a, b, c, rest;
    for (HostUnit* u : {sliced.get(), split.get(), plain.get()})
        requireNoErr(renderSignal(*u, warmUp, a, out, kBlock), "a render");

    // Immediate events at frame 100 sound as the same change made between two renders.
    std::vector<AudioUnitParameterEvent> events;
    for (const auto& p : list) {
        AudioUnitParameterEvent e{};
        e.scope = kAudioUnitScope_Global;
        e.parameter = p.id;
        e.eventType = kParameterEvent_Immediate;
        e.eventValues.immediate.bufferOffset = kAt;
        e.eventValues.immediate.value = p.info.maxValue;
        events.push_back(e);
    }
    requireNoErr(sliced->schedule(events.data(), UInt32(events.size())), "scheduling events");
    requireNoErr(renderSignal(*sliced, block, a, out, kBlock), "a render with events");
    Planar head(in), tail(in);
    for (UInt32 ch = 0; ch < in; ++ch) {
        head[ch].assign(block[ch].begin(), block[ch].begin() + kAt);
        tail[ch].assign(block[ch].begin() + kAt, block[ch].end());
    }
    requireNoErr(renderSignal(*split, head, b, out, kBlock), "a render");
    setAll(*split, list, maximum);
    requireNoErr(renderSignal(*split, tail, rest, out, kBlock), "a render");
    for (UInt32 ch = 0; ch < out; ++ch)
        b[ch].insert(b[ch].end(), rest[ch].begin(), rest[ch].end());
    require(a == b, "immediate events at frame " + std::to_string(kAt) +
                        " do not sound as the same change made between two renders");
    requireNoErr(renderSignal(*plain, block, c, out, kBlock), "a render");
    require(a != c, "immediate events changed nothing in the output");

    // A ramp that runs over two renders: scheduled again with a negative start, it ends at
    // its end value.
    for (size_t i = 0; i < list.size(); ++i) {
        auto& e = events[i];
        e.eventType = kParameterEvent_Ramped;
        e.eventValues.ramp.startBufferOffset = SInt32(kBlock / 2);
        e.eventValues.ramp.durationInFrames = kBlock;
        e.eventValues.ramp.startValue = list[i].info.maxValue;
        e.eventValues.ramp.endValue = list[i].info.minValue;
    }
    for (int render = 0; render < 2; ++render) {
        requireNoErr(sliced->schedule(events.data(), UInt32(events.size())), "scheduling a ramp");
        requireNoErr(renderSignal(*sliced, noise(in, kBlock, 20 + render), a, out, kBlock),
                     "a render with a ramp");
        for (const auto& channel : a)
            for (float s : channel)
                require(std::isfinite(s), "a ramp gave a sample that is not finite");
        for (auto& e : events)
            e.eventValues.ramp.startBufferOffset -= SInt32(kBlock);
    }
    for (const auto& p : list) {
        float value = NAN;
        requireNoErr(sliced->getParameter(p.id, value), "getting " + p.name);
        require(std::fabs(value - p.info.minValue) <= 1e-6f,
                p.name + " is " + std::to_string(value) + " after its ramp, not its end value");
    }
    return "immediate events at frame " + std::to_string(kAt) +
           " sound as a change between two renders; ramps over two renders end at their end "
           "values";
}

std::string Validation::reset() {
    const auto [in, out] = widest();
    auto kept = prepared(in, out, 512), cleared = prepared(in, out, 512);
    const Planar sound = noise(in, size_t(kRate * 1.5), 5), quiet = silence(in, size_t(kRate));
    Planar a, b;
    requireNoErr(renderSignal(*kept, sound, a, out, 512), "a render");
    requireNoErr(renderSignal(*cleared, sound, b, out, 512), "a render");
    requireNoErr(cleared->reset(), "the reset");
    requireNoErr(renderSignal(*kept, quiet, a, out, 512), "a render");
    requireNoErr(renderSignal(*cleared, quiet, b, out, 512), "a render after the reset");
    const double withTail = energy(a), afterReset = energy(b);
    if (withTail < 1e-9) return "reset answers; nothing sounds after the input at the defaults";
    require(afterReset <= 0.01 * withTail, "after a reset the output still holds " +
                                               std::to_string(int(100 * afterReset / withTail)) +
                                               "% of the tail's energy");
    char text[96];
    std::snprintf(text, sizeof text, "the tail after a reset is %.0f dB below the tail without",
                  afterReset > 0 ? 10 * std::log10(withTail / afterReset) : 999.0);
    return text;
}

std::string Validation::bypass() {
    std::vector<std::pair<int, int>> tried;
    for (const auto& [in, out] : offered()) {
        if (in <= 0 || out <= 0) continue;
        auto unit = prepared(UInt32(in), UInt32(out), 512);
        requireNoErr(unit->setBypass(true), "bypass on");
        const Planar input = noise(UInt32(in), 1000, 7);
        Planar output;
        requireNoErr(renderSignal(*unit, input, output, UInt32(out), 137), "a bypassed render");
        for (int c = 0; c < out; ++c)
            require(output[size_t(c)] == input[size_t(std::min(c, in - 1))],
                    "bypassed " + std::to_string(in) + " → " + std::to_string(out) + ": output " +
                        std::to_string(c) + " is not the input");
        requireNoErr(unit->setBypass(false), "bypass off");
        tried.emplace_back(in, out);
    }
    return "the input passes unchanged in " + configurationList(tried);
}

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
    require(unit->choosePreset(highest + 1) != noErr,
            "preset " + std::to_string(highest + 1) + " does not exist but was accepted");
    return std::to_string(presets.size()) + " presets (\"" + presets.front().second +
           "\" …) chosen in turn; number " + std::to_string(highest + 1) + " refused";
}

namespace {
std::vector<UInt8> xmlBytes(CFPropertyListRef state) {
    CFDataRef xml =
        CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    require(xml != nullptr, "the state is not a property list");
    std::vector<UInt8> bytes(CFDataGetBytePtr(xml), CFDataGetBytePtr(xml) + CFDataGetLength(xml));
    CFRelease(xml);
    return bytes;
}

struct OwnedState {
    CFPropertyListRef state = nullptr;
    ~OwnedState() {
        if (state) CFRelease(state);
    }
};
} // namespace

std::string Validation::state() {
    auto unit = prepared(widest().first, widest().second, 512);
    const auto list = unit->parameters();
    std::vector<float> saved;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& info = list[i].info;
        saved.push_back(info.minValue +
                        (info.maxValue - info.minValue) * float(i + 1) / float(list.size() + 2));
        requireNoErr(unit->setParameter(list[i].id, saved.back()), "setting " + list[i].name);
    }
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
    auto fresh = prepared(widest().first, widest().second, 512);
    requireNoErr(fresh->restoreState(first.state), "restoring into a new instance");
    requireNoErr(fresh->saveState(third.state), "saving from the new instance");
    require(xmlBytes(third.state) == bytes,
            "a new instance given the state does not save it byte-identical");
    return "restored state saves byte-identical (" + std::to_string(bytes.size()) +
           " bytes of XML), in the same and in a new instance";
}

std::string Validation::soundValues() {
    const auto [in, out] = widest();
    struct Setting {
        const char* name;
        std::function<float(const AudioUnitParameterInfo&, size_t)> value;
    };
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
             return i.minValue + (i.maxValue - i.minValue) * randoms[(k + 97) % randoms.size()];
         }},
    };
    const Planar sound = noise(in, size_t(kRate), 8, 0.9f), quiet = silence(in, size_t(2 * kRate));
    int count = 0;
    for (const Setting& setting : settings) {
        auto unit = prepared(in, out, 512);
        const auto list = unit->parameters();
        for (size_t k = 0; k < list.size(); ++k)
            requireNoErr(unit->setParameter(list[k].id, setting.value(list[k].info, k)),
                         "setting " + list[k].name);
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

std::string Validation::allocations() {
    require(mProbe != nullptr, "this program cannot count allocations");
    const auto [in, out] = widest();
    auto unit = prepared(in, out);
    const auto list = unit->parameters();
    const Planar input = noise(in, kMaxFrames, 4);
    Planar output;
    std::vector<const float*> inPointers(in);
    std::vector<float*> outPointers(out);
    output.assign(out, std::vector<float>(kMaxFrames));
    for (UInt32 c = 0; c < in; ++c)
        inPointers[c] = input[c].data();
    for (UInt32 c = 0; c < out; ++c)
        outPointers[c] = output[c].data();
    std::vector<AudioUnitParameterEvent> events;
    for (const auto& p : list) {
        AudioUnitParameterEvent e{};
        e.parameter = p.id;
        e.eventType = kParameterEvent_Ramped;
        e.eventValues.ramp = {10, 100, p.info.minValue, p.info.maxValue};
        events.push_back(e);
    }
    // The first render of the largest block may grow the unit's buffers: that is allowed.
    requireNoErr(unit->render(inPointers.data(), outPointers.data(), kMaxFrames), "a render");
    // Counted: the render calls, and the scheduling a host makes on its render thread.
    long count = 0;
    int renders = 0;
    const auto countedRenders = [&](bool scheduled) {
        mProbe->start();
        OSStatus status = noErr;
        for (UInt32 frames : kRenderSizes) {
            if (scheduled && !events.empty())
                status = unit->schedule(events.data(), UInt32(events.size()));
            if (status == noErr)
                status = unit->render(inPointers.data(), outPointers.data(), frames);
            if (status != noErr) break;
            ++renders;
        }
        count += mProbe->stop();
        requireNoErr(status, "a render");
    };
    countedRenders(false);
    countedRenders(true);
    requireNoErr(unit->setBypass(true), "bypass on");
    countedRenders(false);
    requireNoErr(unit->setBypass(false), "bypass off");
    require(count == 0,
            std::to_string(count) + " allocations in " + std::to_string(renders) + " renders");
    return std::to_string(renders) +
           " renders (plain, with scheduled ramps, bypassed): no allocation";
}

std::string Validation::threads() {
    const auto [in, out] = widest();
    auto unit = prepared(in, out, 64);
    const auto list = unit->parameters();
    const size_t presets = unit->factoryPresets().size();
    // The control thread makes a fixed number of changes; the render thread renders until it
    // is through, and at least kRenders times.
    constexpr long kChanges = 2000;
    constexpr int kRenders = 2000;
    std::atomic<bool> started{false}, finished{false};
    std::atomic<long> changes{0}, choices{0};
    std::atomic<OSStatus> controlStatus{noErr};
    std::thread control([&] {
        std::mt19937 rng(17);
        started = true;
        for (long i = 0; i < kChanges; ++i) {
            OSStatus status = noErr;
            if (presets && i % 50 == 49) {
                status = unit->choosePreset(SInt32(size_t(i / 50) % presets));
                ++choices;
            } else if (!list.empty()) {
                const auto& p = list[size_t(i) % list.size()];
                const float value =
                    std::uniform_real_distribution<float>(p.info.minValue, p.info.maxValue)(rng);
                status = unit->setParameter(p.id, value);
                ++changes;
            }
            if (status != noErr) controlStatus = status;
        }
        finished = true;
    });
    while (!started.load())
        std::this_thread::yield();
    const Planar input = noise(in, 64, 9);
    Planar output;
    OSStatus status = noErr;
    bool finite = true;
    int renders = 0;
    for (; status == noErr && (renders < kRenders || !finished.load()); ++renders) {
        status = renderSignal(*unit, input, output, out, 64);
        for (const auto& channel : output)
            for (float s : channel)
                finite = finite && std::isfinite(s);
    }
    control.join();
    requireNoErr(status, "a render while another thread set parameters");
    requireNoErr(controlStatus.load(), "a parameter change during rendering");
    require(finite, "a sample that is not finite while another thread set parameters");
    return std::to_string(renders) + " renders while another thread made " +
           std::to_string(changes.load()) + " parameter changes and " +
           std::to_string(choices.load()) + " preset choices";
}

std::string Validation::view() {
    auto unit = prepared(widest().first, widest().second, 512);
    std::string error;
    auto session = EditorSession::open(unit->unit(), error);
    require(session != nullptr, error);
    session->run(0.5);
    require(session->drewSomething(), "the view drew nothing in its window");
    return "opened at " + std::to_string(session->width()) + " × " +
           std::to_string(session->height()) + " and drawn";
}

std::string Validation::stressThreads() {
    const auto [in, out] = widest();
    auto unit = prepared(in, out, 32);
    const auto list = unit->parameters();
    require(!list.empty(), "no parameters to set");
    const size_t presets = unit->factoryPresets().size();
    // Exactly 500 changes against exactly 500 renders of 32 frames, started together.
    constexpr int kChanges = 500, kRenders = 500;
    std::atomic<int> ready{0};
    std::atomic<OSStatus> controlStatus{noErr};
    std::thread control([&] {
        std::mt19937 rng(23);
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        for (int i = 0; i < kChanges; ++i) {
            OSStatus status;
            if (presets && i % 50 == 25)
                status = unit->choosePreset(SInt32(size_t(rng()) % presets));
            else {
                const auto& p = list[size_t(rng()) % list.size()];
                status = unit->setParameter(p.id, std::uniform_real_distribution<float>(
                                                      p.info.minValue, p.info.maxValue)(rng));
            }
            if (status != noErr) controlStatus = status;
        }
    });
    ++ready;
    while (ready.load() < 2)
        std::this_thread::yield();
    const Planar input = noise(in, size_t(32) * kRenders, 24, 0.9f);
    Planar output;
    const OSStatus status = renderSignal(*unit, input, output, out, 32);
    const std::string bad = unclean(output);
    control.join();
    requireNoErr(status, "a render while another thread set parameters");
    requireNoErr(controlStatus.load(), "a change from the other thread");
    require(bad.empty(), bad + " while another thread set parameters");
    return std::to_string(kChanges) + " parameter and preset changes from another thread during " +
           std::to_string(kRenders) + " renders of 32 frames";
}

std::string Validation::stressStates() {
    const auto [in, out] = widest();
    auto unit = prepared(in, out, 512), other = prepared(in, out, 512);
    const auto list = unit->parameters();
    const auto presets = unit->factoryPresets();
    std::mt19937 rng(31);
    constexpr int kRounds = 200;
    const Planar input = noise(in, 64, 32);
    Planar output;
    size_t largest = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (!presets.empty() && rng() % 2)
            requireNoErr(unit->choosePreset(presets[rng() % presets.size()].first),
                         "choosing a preset");
        for (const auto& p : list)
            if (rng() % 2)
                requireNoErr(unit->setParameter(p.id, std::uniform_real_distribution<float>(
                                                          p.info.minValue, p.info.maxValue)(rng)),
                             "setting " + p.name);
        if (rng() % 4 == 0)
            requireNoErr(unit->nameCurrentPreset("stress " + std::to_string(round)),
                         "naming the settings");
        requireNoErr(renderSignal(*unit, input, output, out, 64), "a render");
        OwnedState saved, again, elsewhere;
        requireNoErr(unit->saveState(saved.state), "saving the state");
        const auto bytes = xmlBytes(saved.state);
        largest = std::max(largest, bytes.size());
        // Scrambled, then restored: the same state again, in this instance and in another.
        for (const auto& p : list)
            requireNoErr(unit->setParameter(p.id, p.info.maxValue), "setting " + p.name);
        requireNoErr(unit->restoreState(saved.state), "restoring the state");
        requireNoErr(renderSignal(*unit, input, output, out, 64), "a render after a restore");
        requireNoErr(unit->saveState(again.state), "saving the restored state");
        require(xmlBytes(again.state) == bytes,
                "round " + std::to_string(round) + ": the restored state saves differently");
        requireNoErr(other->restoreState(saved.state), "restoring into another instance");
        requireNoErr(other->saveState(elsewhere.state), "saving from the other instance");
        require(xmlBytes(elsewhere.state) == bytes,
                "round " + std::to_string(round) +
                    ": another instance saves the state differently");
    }
    return std::to_string(kRounds) + " random programs and settings saved, restored and saved " +
           "again byte-identical (up to " + std::to_string(largest) + " bytes)";
}

std::string Validation::stressFuzzedRenders() {
    // Plain names: lambdas below use them.
    const auto io = widest();
    const UInt32 in = io.first, out = io.second;
    // Every block size up to 32, the powers of two up to the maximum with their neighbours, and
    // random sizes between.
    std::vector<UInt32> sizes;
    for (UInt32 n = 1; n <= 32; ++n)
        sizes.push_back(n);
    for (UInt32 n = 64; n <= kMaxFrames; n *= 2)
        for (UInt32 m : {n - 1, n, n + 1})
            if (m <= kMaxFrames) sizes.push_back(m);
    std::mt19937 rng(41);
    for (int i = 0; i < 16; ++i)
        sizes.push_back(1 + UInt32(rng() % kMaxFrames));
    const Planar input = noise(in, kMaxFrames, 42, 0.9f);
    const Planar quiet = silence(in, kMaxFrames);
    long renders = 0;
    std::string rates;
    for (Float64 rate : {44100.0, 48000.0, 96000.0}) {
        auto unit = open();
        requireNoErr(unit->prepare(in, out, rate, kMaxFrames),
                     "initialising at " + std::to_string(long(rate)) + " Hz");
        const auto list = unit->parameters();
        std::vector<const float*> inPointers(in);
        std::vector<float*> outPointers(out);
        Planar output(out, std::vector<float>(kMaxFrames));
        for (UInt32 c = 0; c < out; ++c)
            outPointers[c] = output[c].data();
        const auto renderBlock = [&](const Planar& from, UInt32 frames, const std::string& what) {
            for (UInt32 c = 0; c < in; ++c)
                inPointers[c] = from[c].data();
            requireNoErr(unit->render(inPointers.data(), outPointers.data(), frames), what);
            std::string bad = unclean(output, frames);
            if (!bad.empty()) throw Failure{bad.append(" in ").append(what)};
            ++renders;
        };
        for (UInt32 frames : sizes) {
            // Every parameter gets a random value; one time in eight an end of its range.
            for (const auto& p : list) {
                const UInt32 pick = rng() % 16;
                const float value = pick == 0   ? p.info.minValue
                                    : pick == 1 ? p.info.maxValue
                                                : std::uniform_real_distribution<float>(
                                                      p.info.minValue, p.info.maxValue)(rng);
                requireNoErr(unit->setParameter(p.id, value), "setting " + p.name);
            }
            renderBlock(input, frames,
                        "a render of " + std::to_string(frames) + " frames at " +
                            std::to_string(long(rate)) + " Hz");
        }
        // The tail dies away in exact zeros, never through subnormals.
        for (int i = 0; i < int(2 * rate) / int(kMaxFrames) + 1; ++i)
            renderBlock(quiet, kMaxFrames,
                        "silence after noise at " + std::to_string(long(rate)) + " Hz");
        rates += (rates.empty() ? "" : ", ") + std::to_string(long(rate));
    }
    return std::to_string(renders) + " renders at " + rates + " Hz, " +
           std::to_string(sizes.size()) +
           " block sizes from 1 to 4096 with every parameter random, then 2 s of silence";
}

std::string Validation::stressViewWhileRendering() {
    // Plain names: lambdas below use them.
    const auto io = widest();
    const UInt32 in = io.first, out = io.second;
    auto unit = prepared(in, out, 64);
    const auto list = unit->parameters();
    // The render thread plays automation: every parameter ramped in every block, so the effect
    // tells its view of changes from that thread while the view comes and goes.
    std::atomic<bool> done{false};
    std::atomic<long> renders{0};
    std::atomic<OSStatus> renderStatus{noErr};
    std::string bad; // written by the render thread, read after join
    std::thread renderer([&] {
        const Planar input = noise(in, 64, 51, 0.9f);
        Planar output;
        std::vector<AudioUnitParameterEvent> events(list.size());
        for (long r = 0; !done.load() || r < 100; ++r) {
            for (size_t i = 0; i < list.size(); ++i) {
                const auto& info = list[i].info;
                const float at = float((r + long(i)) % 8) / 8.f;
                events[i] = AudioUnitParameterEvent{};
                events[i].parameter = list[i].id;
                events[i].eventType = kParameterEvent_Ramped;
                events[i].eventValues.ramp = {0, 64,
                                              info.minValue + at * (info.maxValue - info.minValue),
                                              info.maxValue - at * (info.maxValue - info.minValue)};
            }
            OSStatus status = unit->schedule(events.data(), UInt32(events.size()));
            if (status == noErr) status = renderSignal(*unit, input, output, out, 64);
            if (status == noErr && bad.empty()) bad = unclean(output);
            if (status != noErr) {
                renderStatus = status;
                break;
            }
            ++renders;
        }
    });
    constexpr int kRounds = 20;
    std::mt19937 rng(52);
    std::string error;
    int opened = 0;
    for (int round = 0; round < kRounds && error.empty(); ++round) {
        auto session = EditorSession::open(unit->unit(), error);
        if (!session) break;
        session->run(0.2);
        const int x = int(rng() % UInt32(session->width()));
        const int y = int(rng() % UInt32(session->height()));
        session->drag(x, y, x, int(rng() % UInt32(session->height())));
        session->run(0.05);
        if (!session->drewSomething()) error = "the view drew nothing while the unit rendered";
        ++opened;
    }
    done = true;
    renderer.join();
    require(error.empty(), error);
    requireNoErr(renderStatus.load(), "a render while the view opened and closed");
    require(bad.empty(), bad + " while the view opened and closed");
    return "opened, dragged in and closed " + std::to_string(opened) + " times during " +
           std::to_string(renders.load()) + " renders with every parameter ramped";
}

} // namespace

bool validateBundle(const PluginBundle& bundle, const AllocationProbe* probe, bool strict,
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
        if (phase.strict && !strict) continue;
        ValidationResult result{phase.name, true, {}};
        try {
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

} // namespace quillfen::host
