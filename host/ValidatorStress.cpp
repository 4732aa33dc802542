// The strict phases: the unit stressed as a plug-in validator at its strictest stresses it.
#include "host/EditorSession.h"
#include "host/ValidatorPhases.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <algorithm>

namespace quillfen::host::validation {

// Renders one continuous signal of 500 × 32 frames in 32-frame blocks, so exactly 500 renders,
// while the other thread makes its 500 changes; unlike threads(), rendering does not wait for the
// other thread to finish. It needs at least one parameter.
std::string Validation::stressThreads() {
    const auto [in, out] = widest();
    auto unit = prepared(in, out, 32);
    require(!unit->parameters().empty(), "no parameters to set");
    // Exactly 500 changes against exactly 500 renders of 32 frames, started together.
    constexpr int kChanges = 500, kRenders = 500;
    // A preset choice falls at position 25 of every run of 50 changes; seed 23 fixes the rest.
    ChangesFromAnotherThread changes(*unit, kChanges, 25, 23);
    changes.go();
    const Planar input = noise(in, size_t(32) * kRenders, 24, 0.9f);
    Planar output;
    // The render status and the output check are gathered, and the thread joined, before the first
    // require can throw.
    const OSStatus status = renderSignal(*unit, input, output, out, 32);
    // Checks the whole output: every sample must be a number in -1 … 1 that is not subnormal.
    const std::string bad = unclean(output);
    changes.join();
    requireNoErr(status, "a render while another thread set parameters");
    requireNoErr(changes.status(), "a change from the other thread");
    require(bad.empty(), bad + " while another thread set parameters");
    return std::to_string(kChanges) + " parameter and preset changes from another thread during " +
           std::to_string(kRenders) + " renders of 32 frames";
}

// 200 rounds from a fixed seed, on two instances kept for the whole phase. Each round makes random
// changes, renders, saves, scrambles and restores, then requires that both this instance and the
// other one save exactly the bytes of the first save.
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
        // rng() % 2 takes each step with even odds; the preset choice is skipped entirely when the
        // unit offers none.
        if (!presets.empty() && rng() % 2)
            requireNoErr(unit->choosePreset(presets[rng() % presets.size()].first),
                         "choosing a preset");
        for (const auto& p : list)
            if (rng() % 2)
                requireNoErr(unit->setParameter(p.id, std::uniform_real_distribution<float>(
                                                          p.info.minValue, p.info.maxValue)(rng)),
                             "setting " + p.name);
        // About one round in four names the settings, so states that carry a preset name are saved
        // and restored too.
        if (rng() % 4 == 0)
            requireNoErr(unit->nameCurrentPreset("stress " + std::to_string(round)),
                         "naming the settings");
        // A render between the changes and the save, so the save follows processing, not only
        // setters.
        requireNoErr(renderSignal(*unit, input, output, out, 64), "a render");
        OwnedState saved, again, elsewhere;
        requireNoErr(unit->saveState(saved.state), "saving the state");
        const auto bytes = xmlBytes(saved.state);
        // Only the size of the largest save is kept, for the report.
        largest = std::max(largest, bytes.size());
        // Scrambled, then restored: the same state again, in this instance and in another.
        for (const auto& p : list)
            requireNoErr(unit->setParameter(p.id, p.info.maxValue), "setting " + p.name);
        requireNoErr(unit->restoreState(saved.state), "restoring the state");
        // A render after the restore and before the second save: the restored settings must come
        // through processing unchanged.
        requireNoErr(renderSignal(*unit, input, output, out, 64), "a render after a restore");
        requireNoErr(unit->saveState(again.state), "saving the restored state");
        require(xmlBytes(again.state) == bytes,
                "round " + std::to_string(round) + ": the restored state saves differently");
        // other is reused across rounds, so each restore goes over whatever the previous round
        // left in it.
        requireNoErr(other->restoreState(saved.state), "restoring into another instance");
        requireNoErr(other->saveState(elsewhere.state), "saving from the other instance");
        require(xmlBytes(elsewhere.state) == bytes,
                "round " + std::to_string(round) +
                    ": another instance saves the state differently");
    }
    return std::to_string(kRounds) + " random programs and settings saved, restored and saved " +
           "again byte-identical (up to " + std::to_string(largest) + " bytes)";
}

// For each of three rates, a fresh instance renders every block size with all parameters
// randomised before each block. It then renders int(2·rate)/4096 + 1 silent blocks of kMaxFrames:
// 22 at 44100 Hz (90112 frames, just over 2 s) and 47 at 96000 Hz. Any failed status or unclean
// block throws at once.
std::string Validation::stressFuzzedRenders() {
    // Plain names: lambdas below use them.
    const auto io = widest();
    const UInt32 in = io.first, out = io.second;
    // Every block size up to 32, the powers of two up to the maximum with their neighbours, and
    // random sizes between.
    std::vector<UInt32> sizes;
    // The sizes are 1 … 32, then 63, 64, 65 and so on up to 4095, 4096 (4097 is dropped), then 16
    // random sizes in 1 … 4096: 32 + 20 + 16 = 68 entries, duplicates allowed.
    for (UInt32 n = 1; n <= 32; ++n)
        sizes.push_back(n);
    for (UInt32 n = 64; n <= kMaxFrames; n *= 2)
        for (UInt32 m : {n - 1, n, n + 1})
            if (m <= kMaxFrames) sizes.push_back(m);
    // One generator draws both the sizes and every parameter value across all three rates, so the
    // whole sequence repeats from run to run.
    std::mt19937 rng(41);
    for (int i = 0; i < 16; ++i)
        sizes.push_back(1 + UInt32(rng() % kMaxFrames));
    const Planar input = noise(in, kMaxFrames, 42, 0.9f);
    const Planar quiet = silence(in, kMaxFrames);
    long renders = 0;
    std::string rates;
    // Each rate gets its own newly opened instance, prepared for blocks up to kMaxFrames.
    for (Float64 rate : {44100.0, 48000.0, 96000.0}) {
        auto unit = open();
        requireNoErr(unit->prepare(in, out, rate, kMaxFrames),
                     "initialising at " + std::to_string(long(rate)) + " Hz");
        const auto list = unit->parameters();
        std::vector<const float*> inPointers(in);
        std::vector<float*> outPointers(out);
        // The output buffers are kMaxFrames long and bound once; unclean is limited to the frames
        // just rendered, so samples left over from a larger earlier block are never checked.
        Planar output(out, std::vector<float>(kMaxFrames));
        for (UInt32 c = 0; c < out; ++c)
            outPointers[c] = output[c].data();
        // Rebinds the inputs on every call because the same lambda renders both noise and silence,
        // and both signals have kMaxFrames per channel.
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
                // pick is 0 … 15: 0 gives the minimum, 1 the maximum and 2 … 15 a uniform value,
                // so each end comes up one time in sixteen.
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
        // Appended once the rate's tail has passed, giving "44100, 48000, 96000".
        rates += (rates.empty() ? "" : ", ") + std::to_string(long(rate));
    }
    return std::to_string(renders) + " renders at " + rates + " Hz, " +
           std::to_string(sizes.size()) +
           " block sizes from 1 to 4096 with every parameter random, then 2 s of silence";
}

// A render thread schedules a ramp for every parameter before each 64-frame block, while this
// thread opens the editor up to 20 times, lets it draw, drags in it and closes it. The thread
// renders at least 100 blocks and then until done is set, stopping early on a failing status,
// which it leaves in renderStatus.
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
        // r < 100 keeps rendering for at least 100 blocks, even when the view rounds end sooner.
        for (long r = 0; !done.load() || r < 100; ++r) {
            for (size_t i = 0; i < list.size(); ++i) {
                const auto& info = list[i].info;
                // at cycles through 0, 1/8 … 7/8, offset by the parameter's index: with r = 3,
                // parameter 0 ramps from 3/8 to 5/8 of its range and parameter 6 from 1/8 to 7/8.
                const float at = float((r + long(i)) % 8) / 8.f;
                events[i] = AudioUnitParameterEvent{};
                events[i].parameter = list[i].id;
                events[i].eventType = kParameterEvent_Ramped;
                // Each ramp covers the whole 64-frame block from frame 0, running between two
                // points mirrored about the middle of the range.
                events[i].eventValues.ramp = {0, 64,
                                              info.minValue + at * (info.maxValue - info.minValue),
                                              info.maxValue - at * (info.maxValue - info.minValue)};
            }
            OSStatus status = unit->schedule(events.data(), UInt32(events.size()));
            if (status == noErr) status = renderSignal(*unit, input, output, out, 64);
            // Only the first bad block's description is kept; rendering goes on so the view rounds
            // still run against it.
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
    // Stops at the first round that leaves an error; a failed open breaks out too, with its
    // message in error.
    for (int round = 0; round < kRounds && error.empty(); ++round) {
        auto session = EditorSession::open(unit->unit(), error);
        if (!session) break;
        session->run(0.2);
        // A drag from a random point straight up or down to a random height in the same column.
        const int x = int(rng() % UInt32(session->width()));
        const int y = int(rng() % UInt32(session->height()));
        session->drag(x, y, x, int(rng() % UInt32(session->height())));
        session->run(0.05);
        if (!session->drewSomething()) error = "the view drew nothing while the unit rendered";
        ++opened;
    }
    // done is set only after the view rounds, and the thread is joined before any require, because
    // it holds these locals by reference.
    done = true;
    renderer.join();
    require(error.empty(), error);
    requireNoErr(renderStatus.load(), "a render while the view opened and closed");
    require(bad.empty(), bad + " while the view opened and closed");
    return "opened, dragged in and closed " + std::to_string(opened) + " times during " +
           std::to_string(renders.load()) + " renders with every parameter ramped";
}

} // namespace quillfen::host::validation
