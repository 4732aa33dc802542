// The effect's signal path, knowing nothing of the plug-in around it: the values that steer a
// block, the state carried from frame to frame, the sample loop over a block, and the tail
// estimate. The Quillfen effect reads its parameters into BlockValues, keeps a LoopState
// between blocks and publishes what the loop gathered.
//
// Each frame: the mono input x = (L + R) × 0.5 steps the trigger rule and is written, with the
// fed-back delayed sample, into the line; the delayed sample runs through the filter; the wet
// gain moves a tenth of the way to its target (wet while the trigger holds, else 0); the echo
// is panned and mixed with the dry input, which drops by the wet amount at once while the
// trigger holds; the sum is scaled by the output volume and clipped to ±1, and a sum that is
// not finite gives 0. Nothing that is not finite stays in the line or the filter.
#pragma once

#include "effect/QuillfenFilter.h"
#include "effect/QuillfenTrigger.h"

#include <cstdint>

namespace quillfen::dsp {

// The values that steer one block, read once at its start.
struct BlockValues {
    float wet, feedback, pan, volume;
    FilterCoefficients filter;
    bool highPass;
    TriggerRule rule;
    int32_t delayLength; // samples, 0 … the line's length
};

// What the sample loop carries from frame to frame, and what it gathers over a block.
struct LoopState {
    int32_t hold = 0;  // the trigger's hold count
    int32_t index = 0; // the line position written last
    FilterStages filter;
    float target = 0.0f; // the wet gain's target
    float gain = 0.0f;   // the smoothed wet gain
    // Gathered over one block (processBlock starts them afresh).
    bool heldInBlock = false;
    float peak = 0.0f; // the highest |x|
};

// Runs frames through the line (line[0 … v.delayLength), at least one position). Inputs and
// outputs may alias: each frame's inputs are read before its outputs are written, and a pass
// that must run again reads a copy. Render thread: no allocation, no lock.
void processBlock(const BlockValues& v, float* line, LoopState& state, const float* inLeft,
                  const float* inRight, float* outLeft, float* outRight, int32_t frames);

// Frames until the echo of a full-scale signal has fallen below −60 dBFS once the input is
// silent, at most maxFrames.
int32_t tailFrames(const BlockValues& v, const FilterResponse& filter, int32_t maxFrames);

} // namespace quillfen::dsp
