// Renders an audio file through an opened unit as a host renders a track, in three stages that
// overlap: a reader thread decodes the input, the caller's thread renders, a writer thread
// encodes and writes. Blocks of audio pass between them in buffers made once before the first
// block, a few of them on each side, so memory stays the same whatever the file's length.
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

struct TempoChange {
    uint64_t frame;
    Float64 bpm;
};

struct FileRenderPlan {
    UInt32 blockFrames = 512;
    UInt32 outChannels = 2;
    // Frames of silence rendered after the input, for the echoes to ring out.
    uint64_t tailFrames = 0;
    // When above 0, the tail's last frames whose every sample stays below this magnitude are
    // left out of the file (the tail ends where the echo has died away).
    float tailFloor = 0;
    // When at least tailFrames (and tailFloor is set), the tail goes on past tailFrames while the
    // echo still sounds: until quietFrames frames in a row stay below tailFloor, at most this
    // many frames in all. Its last fadeFrames fade out to silence, so that a tail cut at this
    // limit ends without a click.
    uint64_t tailLimitFrames = 0;
    uint64_t quietFrames = 0, fadeFrames = 0;
    // Folders for the temporary file that holds a quiet end of the tail until a louder frame
    // follows it, tried in this order (a folder that fails is left for the next).
    std::vector<std::string> holdingFolders;
    // Whether an input that ends early or fails to read still gives a file of what was read
    // (else the render fails).
    bool keepPartial = false;
    // A key read beside the input for the unit's key bus (the unit prepared with its
    // channels): its frames go with the input's frame for frame, silence after its end and in
    // the tail; what lies past the input's end is never read.
    AudioFileReader* key = nullptr;
    // In frame order; each is scheduled with the render that holds its frame, at its offset.
    // A render given more events than the unit takes at once is cut at event frames.
    std::vector<ScheduledValue> events;
    // Tempo changes (BPM) from a frame on, in frame order: the render is cut at each one's
    // frame and the unit offered the tempo (HostUnit::setTempo) from there, so a unit that asks
    // for the tempo once a render hears it from that frame.
    std::vector<TempoChange> tempoChanges;
    // When set, called on the caller's thread with each block's input as the unit gets it
    // (planar: the input's channels, then the key's), before the unit renders it, the tail's
    // silence included: for what follows the unit's input, such as its trigger.
    std::function<void(const float* const* in, size_t frames)> watchInput;
};

// What a render did.
struct FileRenderReport {
    uint64_t framesRead = 0, framesRendered = 0, framesWritten = 0;
    // Events and tempo changes never scheduled because the render ended before their frame (an
    // input that ended early): their number and the first one's frame.
    size_t eventsNotReached = 0;
    uint64_t firstNotReached = 0;
    // Set when the input ended early or failed and plan.keepPartial kept what was read.
    std::string inputProblem;
    // Set when the tail reached plan.tailLimitFrames while the echo still sounded (a frame at
    // or above plan.tailFloor within its last plan.quietFrames): the largest magnitude of
    // those frames, before the fade. The output then runs to the limit.
    float levelAtLimit = 0;
};

// Called on the caller's thread with the frames rendered so far and the frames to render in
// all (0 when the input does not say how long it is).
using RenderProgress = std::function<void(uint64_t done, uint64_t total)>;

// Streams every frame of input, then the tail, through unit into output, and closes output.
// The unit must be prepared for input.channels() → plan.outChannels at the file's sample rate
// with blocks of at least plan.blockFrames. Renders are the same blocks whatever the threads
// do: plan.blockFrames each while the input lasts (the last one shorter), then the tail's.
// False with a one-line message naming the file at fault on a failed read (unless
// plan.keepPartial), render or write; report (if given) says what was done either way.
bool renderFile(HostUnit& unit, AudioFileReader& input, AudioFileWriter& output,
                const FileRenderPlan& plan, const RenderProgress& progress, std::string& error,
                FileRenderReport* report = nullptr);

} // namespace quillfen::host
