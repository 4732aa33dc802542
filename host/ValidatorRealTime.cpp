// The validator's real-time phases: no allocation while rendering, parameters from another
// thread, and the view.
#include "host/EditorSession.h"
#include "host/ValidatorPhases.h"

#include <cmath>

namespace quillfen::host::validation {

// Fails at once when no probe was given. Everything a render needs (input noise, output buffers,
// pointer arrays, one ramp event per parameter) is built before counting starts, so each probe
// window holds only the unit's own work.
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
        // Each ramp starts at frame 10 and runs 100 frames from the parameter's minimum to its
        // maximum; with no parameters the list stays empty and the scheduled pass renders without
        // scheduling anything.
        e.eventValues.ramp = {10, 100, p.info.minValue, p.info.maxValue};
        events.push_back(e);
    }
    // The first render of the largest block may grow the unit's buffers: that is allowed.
    requireNoErr(unit->render(inPointers.data(), outPointers.data(), kMaxFrames), "a render");
    // Counted: the render calls, and the scheduling a host makes on its render thread.
    long count = 0;
    int renders = 0;
    // Renders each size in kRenderSizes once inside one probe window. A failing status ends the
    // loop, but the window is still closed and its count added before the failure is thrown;
    // renders counts only successful calls, so three clean passes give 15.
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
    // Three counted passes: plain, with ramps scheduled before each render, and bypassed. Bypass
    // is switched outside the windows, so the switch itself is never counted.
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

// Blocks of 64 frames keep each render short, so many of them fall among the other thread's
// changes. The loop ends at the first failed render; otherwise only once 2000 renders are done and
// the other thread has finished.
std::string Validation::threads() {
    const auto [in, out] = widest();
    auto unit = prepared(in, out, 64);
    // The other thread makes a fixed number of changes; this one renders until it is through,
    // and at least kRenders times.
    constexpr long kChanges = 2000;
    constexpr int kRenders = 2000;
    // A fixed seed makes the random parameters and values the same on every run; presetAt 49
    // places a preset choice in every run of 50 changes.
    ChangesFromAnotherThread changes(*unit, kChanges, 49, 17);
    changes.go();
    const Planar input = noise(in, 64, 9);
    Planar output;
    OSStatus status = noErr;
    bool finite = true;
    int renders = 0;
    for (; status == noErr && (renders < kRenders || !changes.finished()); ++renders) {
        status = renderSignal(*unit, input, output, out, 64);
        // Every sample of every block is checked; once any NaN or infinity is seen, finite stays
        // false while rendering carries on to the loop's own end.
        for (const auto& channel : output)
            for (float s : channel)
                finite = finite && std::isfinite(s);
    }
    // Joined before any check can throw, so the counts read below are final.
    changes.join();
    requireNoErr(status, "a render while another thread set parameters");
    requireNoErr(changes.status(), "a parameter change during rendering");
    require(finite, "a sample that is not finite while another thread set parameters");
    return std::to_string(renders) + " renders while another thread made " +
           std::to_string(changes.parameterChanges()) + " parameter changes and " +
           std::to_string(changes.presetChoices()) + " preset choices";
}

// The editor gets half a second of run before drewSomething is asked; when open fails, the message
// it wrote into error becomes the failure.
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

} // namespace quillfen::host::validation
