// Soak: renders a long stretch of noise and silence through the component with random
// automation (scheduled events and direct sets), checking every sample, and reports memory
// before and after. Usage: quillfen_soak [SECONDS=3600] [SEED=1]. Exits 1 on a bad sample or
// on memory that grew.
#include "effect/Quillfen.h"
#include "platform/audiounit/AudioToolbox.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// The component's entry point, registered below under a description so that OpenAComponent can
// reach it.
extern "C" ComponentResult QuillfenEntry(ComponentParameters*, void*);

namespace {

// Reads the resident set size in kB from the VmRSS line of /proc/self/status and returns -1 when
// the file or line is absent, so on such a system both readings are -1 and the final comparison
// passes.
long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// State for the input callback: a seeded generator of uniform noise in [-1, 1), or zeros while
// silent is set.
struct Source {
    std::mt19937 rng;
    std::uniform_real_distribution<float> noise{-1.0f, 1.0f};
    bool silent = false;
};

// The render callback the unit pulls its input from; it fills every buffer of the given list with
// frames samples of noise, or of zeros while the source is silent.
OSStatus feed(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
              UInt32 frames, AudioBufferList* data) {
    auto* source = static_cast<Source*>(refCon);
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
        auto* s = static_cast<float*>(data->mBuffers[c].mData);
        for (UInt32 i = 0; i < frames; ++i)
            s[i] = source->silent ? 0.0f : source->noise(source->rng);
    }
    return noErr;
}

} // namespace

int main(int argc, char** argv) {
    // atof yields 0 for text that is not a number, which the check below rejects; NaN is rejected
    // too, because the comparison with 0 is false.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3600.0;
    const unsigned seed = argc > 2 ? unsigned(std::atoi(argv[2])) : 1u;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "quillfen_soak: SECONDS must be a positive number\n");
        return 2;
    }
    constexpr Float64 kRate = 44100.0;
    constexpr UInt32 kBlock = 512;
    ComponentDescription desc{kAudioUnitType_Effect, FourCC("qlfn"), FourCC("Veld"), 0, 0};
    Component component = RegisterComponentEntry(&desc, &QuillfenEntry, nullptr, 1);
    AudioUnit unit = nullptr;
    if (OpenAComponent(component, &unit) != noErr) return 1;
    // The input noise uses seed and the automation generator uses seed + 1, so the two streams
    // differ and a run repeats exactly for a given seed.
    Source source{std::mt19937(seed)};
    AURenderCallbackStruct callback{&feed, &source};
    AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                         &callback, sizeof callback);
    if (AudioUnitInitialize(unit) != noErr) return 1;

    std::vector<float> left(kBlock), right(kBlock);
    // Room for a buffer list of two buffers; its count and buffers are set again before each
    // render, so nothing a render leaves in the list carries over.
    std::vector<std::byte> bytes(AudioBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
    std::mt19937 rng(seed + 1);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    AudioTimeStamp ts{};
    AudioUnitRenderActionFlags flags = 0;

    // Warm-up: the whole delay line in use, so that every page the unit owns is touched.
    AudioUnitSetParameter(unit, kDelayLen, kAudioUnitScope_Global, 0, 1.0f, 0);
    // 3 * 44100 / 512 = 258 blocks after integer division, about 3 s of audio.
    for (int b = 0; b < 3 * 44100 / int(kBlock); ++b) {
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, kBlock * 4, left.data()};
        list->mBuffers[1] = {1, kBlock * 4, right.data()};
        AudioUnitRender(unit, &flags, &ts, 0, kBlock, list);
    }
    residentKilobytes(); // the first reading loads what reading needs
    const long before = residentKilobytes();

    // The fraction is truncated: 3600 s gives 3600 * 44100 / 512 = 310078.125, so 310078 blocks.
    const auto blocks = static_cast<unsigned long long>(seconds * kRate / kBlock);
    unsigned long long bad = 0;
    for (unsigned long long b = 0; b < blocks; ++b) {
        // Every 2000 blocks, about 23 s, silence ends if it was on; otherwise it starts with a
        // chance of 1 in 3.
        if (b % 2000 == 0) source.silent = !source.silent && (rng() % 3 == 0);
        if (rng() % 8 == 0) { // automation: an immediate change and a ramp in this block
            AudioUnitParameterEvent events[2]{};
            // Ids are uniform over 0 to kNumParams - 1. The ramp starts within the block and lasts
            // up to 2047 frames, so it can run past the block's end.
            events[0].parameter = AudioUnitParameterID(rng() % kNumParams);
            events[0].eventType = kParameterEvent_Immediate;
            events[0].eventValues.immediate = {UInt32(rng() % kBlock), value(rng)};
            events[1].parameter = AudioUnitParameterID(rng() % kNumParams);
            events[1].eventType = kParameterEvent_Ramped;
            events[1].eventValues.ramp = {SInt32(rng() % kBlock), UInt32(rng() % 2048), value(rng),
                                          value(rng)};
            AudioUnitScheduleParameters(unit, events, 2);
        }
        // On average one block in 64 also gets a direct set, outside the scheduled events.
        if (rng() % 64 == 0)
            AudioUnitSetParameter(unit, AudioUnitParameterID(rng() % kNumParams),
                                  kAudioUnitScope_Global, 0, value(rng), 0);
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, kBlock * 4, left.data()};
        list->mBuffers[1] = {1, kBlock * 4, right.data()};
        // A failed render ends the run at once with 1, and no report is printed.
        if (AudioUnitRender(unit, &flags, &ts, 0, kBlock, list) != noErr) return 1;
        // A sample is bad when it is NaN, infinite, subnormal or above 1 in magnitude; each
        // channel's samples count separately.
        for (float s : left)
            if (!std::isfinite(s) || std::fpclassify(s) == FP_SUBNORMAL || std::fabs(s) > 1.0f)
                ++bad;
        for (float s : right)
            if (!std::isfinite(s) || std::fpclassify(s) == FP_SUBNORMAL || std::fabs(s) > 1.0f)
                ++bad;
        // The time stamp advances by one block; it stayed at zero through the warm-up.
        ts.mSampleTime += kBlock;
    }
    const long after = residentKilobytes();
    CloseComponent(unit);
    std::printf("rendered %.0f s of audio (%llu blocks of %u frames)\n", seconds, blocks, kBlock);
    std::printf("bad samples: %llu\n", bad);
    std::printf("resident memory: %ld kB after warm-up, %ld kB at the end\n", before, after);
    // The run passes only with no bad samples and resident memory no higher than after warm-up;
    // growth of even 1 kB fails it.
    return bad == 0 && (after <= before) ? 0 : 1;
}
