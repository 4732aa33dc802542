// The validator's first phases: opening, formats and channel configurations, parameters and
// display strings, renders of many sizes, scheduled events, reset and bypass.
#include "host/ValidatorPhases.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace quillfen::host::validation {

// The first open is timed alone as the cold one, and the live-object count is taken only after it,
// so whatever that open leaves for later ones is not counted. Twenty opens and closes must then
// leave the count unchanged; warm is their mean time.
std::string Validation::openAndClose() {
    using Clock = std::chrono::steady_clock;
    auto t0 = Clock::now();
    // Resetting the unique_ptr closes the instance at once, before the clock is read.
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

// Reads the stream format of element 0 on input and on output of an instance not yet prepared.
// Each must be canonical, with channels and a rate, and the unit must then initialise with those
// formats unchanged.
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
        // The rate is truncated to whole hertz, e.g. 44100.0 shows as 44100.
        text += std::string(side) + " " + std::to_string(format.mChannelsPerFrame) + " ch at " +
                std::to_string(long(format.mSampleRate)) + " Hz";
    }
    requireNoErr(AudioUnitInitialize(unit->unit()), "initialising with the default formats");
    return text + ", 32-bit float, non-interleaved; initialises as it is";
}

// Renders 512 frames of noise through each concrete configuration. Then, when there is no wildcard
// entry, each pair of input and output counts from 1 to 3 that is not offered must be refused.
// E.g. offering only 2 → 2 leaves eight pairs that must be refused.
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
    // With a wildcard entry an unlisted pair may be valid, so no refusal is checked.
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

// Checks each parameter's name, range, default and flags. It then sets the parameter to its
// minimum, default and maximum and reads each value back. The tolerance is a millionth of the
// range, e.g. 0.00002 for a range of 0 to 20.
std::string Validation::parameters() {
    auto unit = prepared(widest().first, widest().second);
    const auto list = unit->parameters();
    // A unit without parameters passes this phase.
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

// Asks for the display text of the current value and of the minimum, default and maximum. The
// value read before and after must be exactly equal, so asking for text must not set the
// parameter.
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
            // Only the first parameter supplies the example, at its default value.
            if (example.empty() && value == p.info.defaultValue)
                example = "\"" + p.name + "\" at its default: \"" + text + "\"";
            ++strings;
        }
        requireNoErr(unit->getParameter(p.id, after), "getting " + p.name);
        require(before == after, p.name + ": asking for a display string changed the value");
    }
    return std::to_string(strings) + " strings, e.g. " + example;
}

// One instance renders each size in kRenderSizes in turn, each as a single block of that size,
// with noise seeded by the size. Every output sample must be finite.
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

// One frame above kMaxFrames, rendered as a single block, must answer
// kAudioUnitErr_TooManyFramesToProcess; success or any other status fails the phase.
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

// Three instances start alike: every parameter at its minimum, with the same warm-up render.
// sliced receives immediate events setting every parameter to its maximum at frame 100. split
// renders frames 0–99, sets the maximums itself, then renders the rest. plain renders with no
// change. sliced must equal split exactly and must differ from plain.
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
    // The same warm-up for all three instances puts them in the same state before the compared
    // render.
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
    // Splits each input channel at kAt: head holds frames 0–99, tail frames 100–511.
    Planar head(in), tail(in);
    for (UInt32 ch = 0; ch < in; ++ch) {
        head[ch].assign(block[ch].begin(), block[ch].begin() + kAt);
        tail[ch].assign(block[ch].begin() + kAt, block[ch].end());
    }
    // The split render takes two calls, of 100 and of 412 frames. renderSignal sizes by its input,
    // so kBlock only caps the slice.
    requireNoErr(renderSignal(*split, head, b, out, kBlock), "a render");
    setAll(*split, list, maximum);
    requireNoErr(renderSignal(*split, tail, rest, out, kBlock), "a render");
    // rest is appended so that b covers all 512 frames for the exact comparison with a.
    for (UInt32 ch = 0; ch < out; ++ch)
        b[ch].insert(b[ch].end(), rest[ch].begin(), rest[ch].end());
    require(a == b, "immediate events at frame " + std::to_string(kAt) +
                        " do not sound as the same change made between two renders");
    requireNoErr(renderSignal(*plain, block, c, out, kBlock), "a render");
    // Were the output equal to the unchanged render, the events would have had no effect and the
    // comparison above would prove nothing.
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

// Two instances render 1.5 s of the same noise. Only one is then reset, and both render 1 s of
// silence. The reset one's tail may hold at most 1% of the other's energy, that is, it must be at
// least 20 dB quieter.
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
    // A unit whose tail is already silent at its defaults cannot show the reset working, so the
    // phase passes with a note.
    if (withTail < 1e-9) return "reset answers; nothing sounds after the input at the defaults";
    require(afterReset <= 0.01 * withTail, "after a reset the output still holds " +
                                               std::to_string(int(100 * afterReset / withTail)) +
                                               "% of the tail's energy");
    char text[96];
    std::snprintf(text, sizeof text, "the tail after a reset is %.0f dB below the tail without",
                  afterReset > 0 ? 10 * std::log10(withTail / afterReset) : 999.0);
    return text;
}

// Each concrete configuration is bypassed and renders 1000 frames of noise in slices of 137, which
// do not divide 1000. Output channel c must equal input channel c exactly, or the last input
// channel when outputs outnumber inputs; e.g. 1 → 2 must copy input 0 to both outputs.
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

} // namespace quillfen::host::validation
