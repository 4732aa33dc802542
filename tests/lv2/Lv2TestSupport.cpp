/*
 * Provides the shared LV2 test helpers: a repeatable test signal, the frame arithmetic of a
 * repeating block list, and two ways of rendering an input with a list of host events, through a
 * lilv instance (runBlocks) or through the component opened directly (renderThroughComponent), so
 * tests can compare the outputs. renderWithCommand drives the `quillfen render` command line with
 * the parameter events of such a list. renderThroughComponent and renderWithCommand place an event
 * at the frame blockStart gives for its block, the frame at which runBlocks applies it before that
 * block. runCommand runs a shell line in a child process, passing its standard error through.
 */
#include "Lv2TestSupport.h"
#include "host/AllocationCounter.h"
#include "host/HostUnit.h"
#include "lv2/QuillfenLv2Layout.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>

namespace quillfen::lv2test {

Signal makeSignal(uint32_t channels, size_t frames) {
    // Fixed seed 11, so every call gives the same signal and each rendering path compared in a
    // test sees identical input.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Signal signal(channels, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        const float phase = float(i) * 0.031f;
        float x;
        // Segments of 2700 frames cycle through four shapes: frame 6000 gives (6000 / 2700) % 4 =
        // 2, the sine, and frame 8100 starts the slower, louder square.
        switch ((i / 2700) % 4) {
        case 0: // loud square: stays above a high threshold
            x = (std::sin(phase) >= 0.0f ? 0.6f : -0.6f) + 0.02f * noise(rng);
            break;
        case 1: // quiet noise: stays below a low threshold
            x = 0.04f * noise(rng);
            break;
        case 2:
            x = 0.35f * std::sin(phase * 3.0f);
            break;
        default:
            x = (std::sin(phase * 0.5f) >= 0.0f ? 0.9f : -0.9f) + 0.05f * noise(rng);
            break;
        }
        signal[0][i] = x;
        // Only channels 0 and 1 are filled. The right channel draws its own noise from the same
        // generator, so a stereo signal's left noise differs from a mono one's after the first
        // frame.
        if (channels > 1) signal[1][i] = 0.7f * x + 0.1f * noise(rng);
    }
    return signal;
}

// Sums the lengths of the blocks before `block`, cycling through the list: with blocks {100, 28},
// block 3 starts at 100 + 28 + 100 = 228. The list must not be empty.
uint64_t blockStart(const std::vector<uint32_t>& blocks, size_t block) {
    uint64_t frame = 0;
    for (size_t k = 0; k < block; ++k)
        frame += blocks[k % blocks.size()];
    return frame;
}

Signal runBlocks(LilvHostInstance& plugin, const Signal& input, const std::vector<uint32_t>& blocks,
                 const std::vector<HostEvent>& events, bool inPlace, long& allocations) {
    const size_t channels = input.size();
    const size_t frames = input[0].size();
    // In place, the output starts as a copy of the input and serves as both buffers, so the
    // plug-in reads each block from the memory it writes.
    Signal output = inPlace ? input : Signal(channels, std::vector<float>(frames, 0.0f));
    std::vector<float*> in(channels), out(channels);
    allocations = 0;
    plugin.activate();
    uint64_t at = 0;
    // The loop ends on frames, not on blocks, so an event for a block past the input's end is
    // never applied.
    for (size_t block = 0; at < frames; ++block) {
        // Events for one block are applied in list order, and any number may share a block.
        for (const HostEvent& e : events) {
            if (e.block != block) continue;
            switch (e.kind) {
            case HostEvent::Kind::Parameter:
                EXPECT_TRUE(
                    plugin.setControl(std::string(kParameterTable[e.parameter].symbol), e.value));
                break;
            case HostEvent::Kind::Enabled:
                EXPECT_TRUE(plugin.setControl("enabled", e.value));
                break;
            case HostEvent::Kind::Activate:
                plugin.deactivate();
                plugin.activate();
                break;
            }
        }
        // The last block is cut to the frames left: 1000 frames in blocks of 512 run as 512, then
        // 488.
        const auto length =
            uint32_t(std::min<uint64_t>(blocks[block % blocks.size()], frames - at));
        for (size_t c = 0; c < channels; ++c) {
            out[c] = output[c].data() + at;
            in[c] = inPlace ? out[c] : const_cast<float*>(input[c].data()) + at;
        }
        // Made just before run and read just after, so only allocations inside run are counted,
        // not those of setControl or activate.
        quillfen::host::AllocationCounter counter;
        plugin.run(in.data(), out.data(), length);
        allocations += counter.count();
        at += length;
    }
    return output;
}

Signal renderThroughComponent(const Signal& input, double sampleRate,
                              const std::vector<uint32_t>& blocks,
                              const std::vector<HostEvent>& events) {
    const auto channels = UInt32(input.size());
    const size_t frames = input[0].size();
    Signal output(channels, std::vector<float>(frames, 0.0f));
    // Unregistered on both return paths, so each call registers the component afresh.
    Component component = lv2::registerQuillfenComponent();
    std::string error;
    auto unit = host::HostUnit::open(component, error);
    // A maximum of 512 frames per render, which the loop below never exceeds. On failure the
    // output is returned silent after the recorded failure.
    if (!unit || unit->prepare(channels, channels, sampleRate, 512) != noErr) {
        ADD_FAILURE() << "the component did not open or prepare: " << error;
        UnregisterComponent(component);
        return output;
    }

    // By frame, and in the given order within a frame. (No stable_sort: its buffer comes from
    // the nothrow operator new, which the allocation counter does not replace.)
    std::vector<std::pair<uint64_t, HostEvent>> timed;
    for (const HostEvent& e : events) {
        const uint64_t frame = blockStart(blocks, e.block);
        // upper_bound places a new event after every one with the same frame: events at frames 0,
        // 512 and 0 end up ordered 0, 0 (the third), 512.
        auto at = std::upper_bound(timed.begin(), timed.end(), frame,
                                   [](uint64_t f, const auto& t) { return f < t.first; });
        timed.insert(at, {frame, e});
    }

    std::vector<const float*> in(channels);
    std::vector<float*> out(channels);
    size_t next = 0;
    for (uint64_t at = 0; at < frames;) {
        // Every event due at or before this frame is applied before the render that starts here.
        for (; next < timed.size() && timed[next].first <= at; ++next) {
            const HostEvent& e = timed[next].second;
            switch (e.kind) {
            case HostEvent::Kind::Parameter:
                unit->setParameter(AudioUnitParameterID(e.parameter), e.value);
                break;
            case HostEvent::Kind::Enabled:
                // Bypassed whenever the enable value is not positive, NaN included.
                unit->setBypass(!(e.value > 0.0f));
                break;
            case HostEvent::Kind::Activate:
                unit->reset();
                break;
            }
        }
        // A render stops at 512 frames, at the input's end, or at the next event's frame: with an
        // event at 700, it renders 0–512, then 512–700, applies the event, and renders on from
        // 700. max with at + 1 keeps every render at least one frame long.
        uint64_t end = std::min<uint64_t>(at + 512, frames);
        if (next < timed.size()) end = std::min(end, std::max(timed[next].first, at + 1));
        for (UInt32 c = 0; c < channels; ++c) {
            in[c] = input[c].data() + at;
            out[c] = output[c].data() + at;
        }
        EXPECT_EQ(unit->render(in.data(), out.data(), UInt32(end - at)), noErr);
        at = end;
    }
    // The unit is closed before its component is unregistered.
    unit.reset();
    UnregisterComponent(component);
    return output;
}

bool renderWithCommand(const std::string& input, const std::string& output,
                       const std::vector<uint32_t>& blocks, const std::vector<HostEvent>& events,
                       std::string& message) {
    message.clear();
    const std::string command = QUILLFEN_TEST_COMMAND;
    // A command that is missing or not executable gives false with the message left empty.
    if (access(command.c_str(), X_OK) != 0) return false;
    int rate = 0;
    // Only the sample rate is read here, to turn frames into seconds.
    readWav(input, &rate);
    std::ostringstream line;
    line << command << " render '" << input << "' '" << output << "' --tail 0";
    char text[64];
    for (const HostEvent& e : events) {
        if (e.kind != HostEvent::Kind::Parameter) continue;
        const char* name = kParameterTable[e.parameter].name;
        const uint64_t frame = blockStart(blocks, e.block);
        if (frame == 0) {
            // Nine significant digits are enough for a float to read back exactly.
            std::snprintf(text, sizeof text, "%.9g", double(e.value));
            line << " --set '" << name << "=" << text << "'";
        } else {
            // Seconds that round back to the frame exactly.
            std::snprintf(text, sizeof text, "%.17g=%.9g", double(frame) / rate, double(e.value));
            line << " --automate '" << name << "@" << text << "'";
        }
    }
    // Standard error is merged into the captured log, so a failure message shows both streams.
    line << " 2>&1";
    std::string log;
    if (runCommand(line.str(), &log) != 0) {
        message = line.str() + "\n" + log;
        return false;
    }
    return true;
}

int runCommand(const std::string& command, std::string* output) {
    // Goes through /bin/sh -c, so the string is shell syntax. The output is handed back only when
    // asked for, and the exit status is returned as runChild gives it.
    const quillfen::test::ChildResult r = quillfen::test::runChild({"/bin/sh", "-c", command});
    if (output) *output = r.out;
    std::fputs(r.err.c_str(), stderr); // as a shell run from here would show it
    return r.status;
}

} // namespace quillfen::lv2test
