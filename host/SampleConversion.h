// Conversions between a file's interleaved samples and the planar float blocks a render
// works on. The 16-bit ones give exactly what libsndfile gives for the same samples, so that
// the reader and writer may convert themselves and hand libsndfile plain 16-bit integers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillfen::host {

// A 16-bit sample as a float: s / 32768.
inline float floatFromPcm16(int16_t s) {
    return float(s) * (1.0f / 32768.0f);
}

// A float as a 16-bit sample, as libsndfile writes it to a 16-bit PCM file with clipping on:
// x × 2³¹ rounded to the nearest 32-bit integer (ties to even) and its top 16 bits taken;
// from 1.0 up 32767; from −1.0 down, and NaN, −32768.
int16_t pcm16FromFloat(float x);

// in holds frames × channels interleaved samples; out[c] receives channel c.
void deinterleavePcm16(const int16_t* in, size_t frames, size_t channels, float* const* out);
void deinterleave(const float* in, size_t frames, size_t channels, float* const* out);
// in[c] holds channel c; out receives frames × channels interleaved samples.
void interleavePcm16(const float* const* in, size_t frames, size_t channels, int16_t* out);
void interleave(const float* const* in, size_t frames, size_t channels, float* out);

} // namespace quillfen::host
