// The echo's resonant filter, one definition for everything that runs or describes it: the
// sample loop, the tail estimate, the command's cutoff display and the benchmarks.
//
// Two one-pole stages with resonance feedback, on a coefficient c (0.01 … 0.99) and a
// resonance r (0 … 0.98), in 32-bit float, step by step:
//   s1 += c × ((x − s1) + f × (s1 − s2)),  f = r + r / (1 − c)
//   s2 += c × (s1 − s2)
// The low-pass output is s2, the high-pass output x − s2. Header only, free of the effect's
// base classes; any thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>

namespace quillfen {

// The coefficient a filter-cutoff value (0 … 1) gives: limited to 0.01 … 0.99.
inline float filterCoefficient(float cutoffValue) {
    return cutoffValue > 0.99f ? 0.99f : cutoffValue < 0.01f ? 0.01f : cutoffValue;
}

// The resonance a filter-reso value (0 … 1) gives: limited to 0.98 at most.
inline float filterResonance(float resonanceValue) {
    return resonanceValue > 0.98f ? 0.98f : resonanceValue;
}

// What one block's filter steps read: the coefficient, and the resonance feedback f.
struct FilterCoefficients {
    float c, f;

    static FilterCoefficients of(float c, float r) { return {c, r + r / (1.0f - c)}; }
};

// The two stages; s2 is the low-pass output.
struct FilterStages {
    float s1 = 0.0f, s2 = 0.0f;
};

// A value that is not finite becomes 0: one bad sample would otherwise sit in a stage or the
// line and pin every later output.
inline float finiteOrZero(float value) {
    if (__builtin_expect(!std::isfinite(value), 0)) return 0.0f;
    return value;
}

// One step on input x. kGuarded keeps both stages finite; unguarded, a stage that is not
// finite stays so, which the caller may test once after many steps.
template <bool kGuarded>
inline void filterStep(const FilterCoefficients& k, float x, float& s1, float& s2) {
    s1 = s1 + k.c * ((x - s1) + k.f * (s1 - s2));
    if (kGuarded) s1 = finiteOrZero(s1);
    s2 = s2 + k.c * (s1 - s2);
    if (kGuarded) s2 = finiteOrZero(s2);
}

// The output for input x once the stages have taken their step.
template <bool kHighPass> inline float filterOutput(float x, float s2) {
    return kHighPass ? x - s2 : s2;
}

// The filter as a linear system, in double: with a = 1 − c and b = a + c f its poles are the
// roots of z² − p1 z + p2, p1 = a (2 + c f) and p2 = a b; the low-pass is c² z² / (z² − p1 z + p2)
// and the high-pass 1 minus that.
class FilterResponse {
public:
    // From the parameter values (limited as the effect limits them).
    FilterResponse(float cutoffValue, float resonanceValue, bool highPass)
        : c(filterCoefficient(cutoffValue)), highPass(highPass) {
        const double r = filterResonance(resonanceValue);
        const double f = r + r / (1.0 - c);
        p1 = (1.0 - c) * (2.0 + c * f);
        p2 = (1.0 - c) * (1.0 - c + c * f);
    }

    // The gain at w radians a sample (0 … π).
    double gainAt(double w) const {
        const std::complex<double> lp = lowPassAt(w);
        return std::abs(highPass ? 1.0 - lp : lp);
    }

    // The radius of the slowest pole: how fast the filter's own ringing decays.
    double poleRadius() const {
        const double disc = p1 * p1 - 4.0 * p2;
        return disc < 0.0 ? std::sqrt(p2) : (std::fabs(p1) + std::sqrt(disc)) / 2.0;
    }

    // A bound on the gain at any frequency, at least 1: the low-pass's largest gain (at 0, at
    // π or at its resonant peak), and for the high-pass 1 plus that.
    double gainBound() const {
        double lowPass = std::max(lowPassGain(0.0), lowPassGain(M_PI));
        if (p1 * p1 - 4.0 * p2 < 0.0)
            lowPass = std::max(
                lowPass, lowPassGain(std::acos(std::clamp(p1 / (2.0 * std::sqrt(p2)), -1.0, 1.0))));
        return std::max(1.0, highPass ? 1.0 + lowPass : lowPass);
    }

    // Where the response crosses 3 dB below its pass band going up in frequency, in Hz at
    // sampleRate (below it for a low-pass, above it for a high-pass); the Nyquist frequency
    // when it never does. peakDb is the highest gain in dB (0 without a resonant peak).
    double cornerHz(double sampleRate, double& peakDb) const {
        const auto gain = [&](double hz) { return gainAt(2.0 * M_PI * hz / sampleRate); };
        const double nyquist = sampleRate / 2;
        const double half = std::sqrt(0.5);
        const auto past = [&](double hz) { return highPass ? gain(hz) >= half : gain(hz) < half; };
        constexpr int kSteps = 2000;
        double peak = 0, corner = nyquist, low = 1.0;
        bool found = false;
        for (int i = 0; i <= kSteps; ++i) {
            const double hz = std::pow(nyquist, double(i) / kSteps);
            peak = std::max(peak, gain(hz));
            if (!found && past(hz)) {
                double lo = low, hi = hz;
                for (int k = 0; k < 40; ++k) {
                    const double mid = std::sqrt(lo * hi);
                    (past(mid) ? hi : lo) = mid;
                }
                corner = hi;
                found = true;
            }
            low = hz;
        }
        peakDb = peak > 1.0 ? 20.0 * std::log10(peak) : 0.0;
        return corner;
    }

private:
    std::complex<double> lowPassAt(double w) const {
        const std::complex<double> z = std::polar(1.0, w);
        return c * c * z * z / (z * z - p1 * z + p2);
    }
    double lowPassGain(double w) const {
        const std::complex<double> z = std::polar(1.0, w);
        return c * c / std::abs(z * z - p1 * z + p2);
    }

    double c;
    bool highPass;
    double p1, p2;
};

} // namespace quillfen
