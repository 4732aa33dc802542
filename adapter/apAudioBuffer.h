// A growable scratch buffer of floats for an effect's temporary samples. It only grows, so a
// render path that calls assureSize allocates only when a block is longer than any before.
// Not synchronised: an effect uses its buffers on the render thread only.
#pragma once

#include "platform/corefoundation/MacTypes.h"

class apAudioBuffer {
public:
    apAudioBuffer();
    ~apAudioBuffer();
    apAudioBuffer(const apAudioBuffer&) = delete;
    apAudioBuffer& operator=(const apAudioBuffer&) = delete;

    // Leaves room for at least n floats; earlier contents are not kept when it grows.
    void assureSize(SInt32 n);

    float* data;
    SInt32 size; // capacity in floats
};
