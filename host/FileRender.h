// Renders an audio file through an opened unit as a host renders a track: the input is read
// and the output written one block at a time, with buffers made once before the first block,
// so memory stays the same whatever the file's length.
#pragma once

#include "host/AudioFile.h"
#include "host/HostUnit.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillfen::host {

// A parameter change at one frame of the rendered stream (counted from its first frame).
struct ScheduledValue {
    AudioUnitParameterID id;
    uint64_t frame;
    AudioUnitParameterValue value;
};

struct FileRenderPlan {
    UInt32 blockFrames = 512;
    UInt32 outChannels = 2;
    // Frames of silence rendered after the input, for the echoes to ring out.
    uint64_t tailFrames = 0;
    // In frame order; each is scheduled with the render that holds its frame, at its offset.
    std::vector<ScheduledValue> events;
};

// Called after each block with the frames rendered so far and the frames to render in all.
using RenderProgress = std::function<void(uint64_t done, uint64_t total)>;

// Streams every frame of input, then the tail, through unit into output. The unit must be
// prepared for input.channels() → plan.outChannels at the file's sample rate with blocks of
// at least plan.blockFrames. False with a message on a failed render or write.
bool renderFile(HostUnit& unit, AudioFileReader& input, AudioFileWriter& output,
                const FileRenderPlan& plan, const RenderProgress& progress, std::string& error);

} // namespace quillfen::host
