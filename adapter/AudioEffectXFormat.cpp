// Number formatting for effects' display texts, 8 characters at most.
#include "adapter/AudioEffectX.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
const char kHuge[] = "Huge!";
}

void AudioEffectX::float2string(float value, char* text) {
    const double v = value;
    if (std::isnan(v)) {
        std::strcpy(text, "NaN");
        return;
    }
    const bool negative = v < 0.0;
    const double magnitude = negative ? -v : v;
    // Beyond seven integer digits (six with a sign) the leading digits would be dropped; the
    // text would then show another number, so such values are all "Huge!".
    if (magnitude >= (negative ? 1000000.0 : 10000000.0)) {
        std::strcpy(text, kHuge);
        return;
    }

    char digits[16];
    int count = 0; // characters so far: sign, integer digits and the point
    int c = negative ? 1 : 0;
    double integer = std::floor(magnitude);
    char reversed[16];
    int n = 0;
    reversed[n++] = char('0' + int(std::fmod(integer, 10.0)));
    c += 2;
    for (double r = integer * 0.1; r >= 1.0 && c <= 7; r *= 0.1) {
        ++c;
        reversed[n++] = char('0' + int(std::fmod(r, 10.0)));
    }
    if (negative) digits[count++] = '-';
    while (n > 0)
        digits[count++] = reversed[--n];
    digits[count++] = '.';

    if (c <= 7) {
        const int k = 8 - c;
        double m = std::fmod(magnitude, 1.0) * std::pow(10.0, k);
        char fraction[8];
        for (int i = k - 1; i >= 0; --i) { // truncated, last digit first
            if (m > 0.0) {
                fraction[i] = char('0' + int(std::fmod(m, 10.0)));
                m *= 0.1;
            } else {
                fraction[i] = '0';
            }
        }
        std::memcpy(digits + count, fraction, size_t(k));
        count += k;
    }
    digits[count] = 0;
    std::memcpy(text, digits, size_t(count) + 1);
}

void AudioEffectX::dB2string(float value, char* text) {
    if (value > 0.0f) {
        float2string(float(20.0 * std::log10(double(value))), text);
    } else {
        text[0] = '-';
        text[1] = char(0xB0); // the infinity sign in Mac Roman
        text[2] = 0;
    }
}

void AudioEffectX::Hz2string(float samples, char* text) {
    const float rate = float(outputSampleRate());
    float2string(samples == 0.0f ? 0.0f : rate / samples, text);
}

void AudioEffectX::ms2string(float samples, char* text) {
    float2string(float(double(samples) * 1000.0 / outputSampleRate()), text);
}

void AudioEffectX::long2string(SInt32 value, char* text) {
    // Seven columns and a sign fit 8 characters; anything wider would be cut.
    if (value > 99999999 || value < -9999999) {
        std::strcpy(text, kHuge);
        return;
    }
    char wide[16];
    std::snprintf(wide, sizeof wide, "%7d", int(value));
    wide[8] = 0;
    std::strcpy(text, wide);
}
