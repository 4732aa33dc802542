#include "host/FileRender.h"

#include <algorithm>

namespace quillfen::host {

bool renderFile(HostUnit& unit, AudioFileReader& input, AudioFileWriter& output,
                const FileRenderPlan& plan, const RenderProgress& progress, std::string& error) {
    const size_t block = plan.blockFrames;
    const size_t inChannels = size_t(input.channels());
    const size_t outChannels = plan.outChannels;
    std::vector<float> interleavedIn(block * inChannels), interleavedOut(block * outChannels);
    std::vector<float> planarIn(block * inChannels), planarOut(block * outChannels);
    std::vector<const float*> in(inChannels);
    std::vector<float*> out(outChannels);
    for (size_t c = 0; c < inChannels; ++c)
        in[c] = planarIn.data() + c * block;
    for (size_t c = 0; c < outChannels; ++c)
        out[c] = planarOut.data() + c * block;
    std::vector<AudioUnitParameterEvent> events;
    events.reserve(plan.events.size());

    const uint64_t total = uint64_t(input.frames()) + plan.tailFrames;
    uint64_t position = 0, tailLeft = plan.tailFrames;
    size_t nextEvent = 0;
    bool inputEnded = false;
    for (;;) {
        size_t frames = 0;
        if (!inputEnded) {
            frames = input.read(interleavedIn.data(), block);
            if (frames == 0) inputEnded = true;
        }
        if (inputEnded) {
            frames = size_t(std::min<uint64_t>(block, tailLeft));
            if (frames == 0) break;
            tailLeft -= frames;
            std::fill_n(interleavedIn.begin(), frames * inChannels, 0.0f);
        }
        for (size_t f = 0; f < frames; ++f)
            for (size_t c = 0; c < inChannels; ++c)
                planarIn[c * block + f] = interleavedIn[f * inChannels + c];

        events.clear();
        for (; nextEvent < plan.events.size() && plan.events[nextEvent].frame < position + frames;
             ++nextEvent) {
            const ScheduledValue& e = plan.events[nextEvent];
            AudioUnitParameterEvent event{};
            event.scope = kAudioUnitScope_Global;
            event.parameter = e.id;
            event.eventType = kParameterEvent_Immediate;
            event.eventValues.immediate.bufferOffset =
                UInt32(e.frame > position ? e.frame - position : 0);
            event.eventValues.immediate.value = e.value;
            events.push_back(event);
        }
        OSStatus status =
            events.empty() ? noErr : unit.schedule(events.data(), UInt32(events.size()));
        if (status == noErr) status = unit.render(in.data(), out.data(), UInt32(frames));
        if (status != noErr) {
            error = "the render of frames " + std::to_string(position) + " to " +
                    std::to_string(position + frames) + " failed (status " +
                    std::to_string(status) + ")";
            return false;
        }
        for (size_t f = 0; f < frames; ++f)
            for (size_t c = 0; c < outChannels; ++c)
                interleavedOut[f * outChannels + c] = planarOut[c * block + f];
        if (!output.write(interleavedOut.data(), frames, error)) return false;
        position += frames;
        if (progress) progress(position, std::max(total, position));
    }
    return output.close(error);
}

} // namespace quillfen::host
