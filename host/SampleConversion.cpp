#include "host/SampleConversion.h"

#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Stereo, the common case, runs four or eight frames at a time on SSE2 vectors; every other
// channel count, and the frames left over, one sample at a time. Both give the same values.

namespace quillfen::host {

int16_t pcm16FromFloat(float x) {
    const float s = x * 2147483648.0f;
    if (s >= 2147483648.0f) return 32767;
#ifdef __SSE2__
    // Out of range and NaN convert to INT32_MIN, whose top half is −32768.
    return int16_t(_mm_cvtss_si32(_mm_set_ss(s)) >> 16);
#else
    if (!(s > -2147483648.0f)) return -32768;
    return int16_t(int32_t(std::nearbyint(s)) >> 16);
#endif
}

void deinterleavePcm16(const int16_t* in, size_t frames, size_t channels, float* const* out) {
    size_t f = 0;
#ifdef __SSE2__
    if (channels == 2) {
        const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
        float* left = out[0];
        float* right = out[1];
        for (; f + 4 <= frames; f += 4) {
            // L0 R0 L1 R1 L2 R2 L3 R3: the left samples are the low halves of the 32-bit
            // lanes, the right ones the high halves.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * f));
            const __m128i l = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
            const __m128i r = _mm_srai_epi32(v, 16);
            _mm_storeu_ps(left + f, _mm_mul_ps(_mm_cvtepi32_ps(l), scale));
            _mm_storeu_ps(right + f, _mm_mul_ps(_mm_cvtepi32_ps(r), scale));
        }
    }
#endif
    for (; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c)
            out[c][f] = floatFromPcm16(in[f * channels + c]);
}

void deinterleave(const float* in, size_t frames, size_t channels, float* const* out) {
    size_t f = 0;
#ifdef __SSE2__
    if (channels == 2) {
        float* left = out[0];
        float* right = out[1];
        for (; f + 4 <= frames; f += 4) {
            const __m128 a = _mm_loadu_ps(in + 2 * f);     // L0 R0 L1 R1
            const __m128 b = _mm_loadu_ps(in + 2 * f + 4); // L2 R2 L3 R3
            _mm_storeu_ps(left + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(right + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
    }
#endif
    for (; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c)
            out[c][f] = in[f * channels + c];
}

namespace {

#ifdef __SSE2__
// Four floats as pcm16FromFloat converts them, in the 32-bit lanes.
inline __m128i pcm16Lanes(__m128 x) {
    const __m128 top = _mm_set1_ps(2147483648.0f);
    const __m128 s = _mm_mul_ps(x, top);
    const __m128i converted = _mm_srai_epi32(_mm_cvtps_epi32(s), 16);
    const __m128i over = _mm_castps_si128(_mm_cmpge_ps(s, top));
    return _mm_or_si128(_mm_andnot_si128(over, converted),
                        _mm_and_si128(over, _mm_set1_epi32(32767)));
}
#endif

} // namespace

void interleavePcm16(const float* const* in, size_t frames, size_t channels, int16_t* out) {
    size_t f = 0;
#ifdef __SSE2__
    if (channels == 2) {
        const float* left = in[0];
        const float* right = in[1];
        for (; f + 8 <= frames; f += 8) {
            const __m128i l = _mm_packs_epi32(pcm16Lanes(_mm_loadu_ps(left + f)),
                                              pcm16Lanes(_mm_loadu_ps(left + f + 4)));
            const __m128i r = _mm_packs_epi32(pcm16Lanes(_mm_loadu_ps(right + f)),
                                              pcm16Lanes(_mm_loadu_ps(right + f + 4)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * f), _mm_unpacklo_epi16(l, r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * f + 8), _mm_unpackhi_epi16(l, r));
        }
    }
#endif
    for (; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c)
            out[f * channels + c] = pcm16FromFloat(in[c][f]);
}

void interleave(const float* const* in, size_t frames, size_t channels, float* out) {
    size_t f = 0;
#ifdef __SSE2__
    if (channels == 2) {
        const float* left = in[0];
        const float* right = in[1];
        for (; f + 4 <= frames; f += 4) {
            const __m128 l = _mm_loadu_ps(left + f);
            const __m128 r = _mm_loadu_ps(right + f);
            _mm_storeu_ps(out + 2 * f, _mm_unpacklo_ps(l, r));
            _mm_storeu_ps(out + 2 * f + 4, _mm_unpackhi_ps(l, r));
        }
    }
#endif
    for (; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c)
            out[f * channels + c] = in[c][f];
}

} // namespace quillfen::host
