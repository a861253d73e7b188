#pragma once

#include "Biquad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace quorel::test {

inline std::vector<float> sine(double hz, double sampleRate, size_t frames, double amplitude)
{
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / sampleRate));
    return out;
}

inline double rms(const std::vector<float>& x, size_t from = 0)
{
    double sum = 0;
    for (size_t i = from; i < x.size(); ++i) sum += double(x[i]) * x[i];
    return x.size() > from ? std::sqrt(sum / double(x.size() - from)) : 0;
}

inline double dB(double ratio) { return 20 * std::log10(ratio); }

// Runs a stereo processor over left/right in blocks.
template <typename Process>
void inBlocks(std::vector<float>& left, std::vector<float>& right, uint32_t block, Process&& p)
{
    for (size_t at = 0; at < left.size(); at += block) {
        const uint32_t n = uint32_t(std::min<size_t>(block, left.size() - at));
        float* channels[2] = {left.data() + at, right.data() + at};
        p(channels, n);
    }
}

// Largest sample-to-sample step from `from` to `to`.
inline double largestStep(const std::vector<float>& x, size_t from, size_t to)
{
    double largest = 0;
    for (size_t i = std::max<size_t>(from, 1); i < to && i < x.size(); ++i)
        largest = std::max(largest, double(std::fabs(x[i] - x[i - 1])));
    return largest;
}

// `x` through six sections of `c` (a twelfth-order filter), from the start (so that the filter's
// own onset has long died away where it is read).
inline std::vector<double> throughSixSections(const std::vector<float>& x, const BiquadCoefficients& c)
{
    double z[6][2] = {};
    std::vector<double> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        double v = x[i];
        for (auto& m : z) v = biquadStep(v, c.b0, c.b1, c.b2, c.a1, c.a2, m[0], m[1]);
        out[i] = v;
    }
    return out;
}

// What a tone below 1 kHz leaves above 2.5 kHz.
inline std::vector<double> aboveBand(const std::vector<float>& x, double rate)
{
    return throughSixSections(x, BiquadCoefficients::highPass(rate, 2500));
}

// What a tone of `hz` leaves outside its band: above max(2.5 kHz, 2 hz) and, for a tone of 1 kHz
// or more, below half of it (where a bass filter that moves would thump).
inline std::vector<double> outsideBand(const std::vector<float>& x, double rate, double hz)
{
    std::vector<double> out = throughSixSections(x, BiquadCoefficients::highPass(rate, std::max(2500.0, 2 * hz)));
    if (hz < 1000) return out;
    const std::vector<double> below = throughSixSections(x, BiquadCoefficients::lowPass(rate, hz / 2));
    for (size_t i = 0; i < out.size(); ++i) out[i] += below[i];
    return out;
}

// Largest magnitude of x[from, to).
inline double peakOf(const std::vector<double>& x, size_t from, size_t to)
{
    double largest = 0;
    for (size_t i = from; i < to && i < x.size(); ++i) largest = std::max(largest, std::fabs(x[i]));
    return largest;
}

// What a change at `at` adds above 2.5 kHz, in dB under the sine's amplitude, read over the
// 100 ms from the change.
inline double residualAboveDB(const std::vector<float>& x, size_t at, double rate, double amplitude)
{
    const double largest = peakOf(aboveBand(x, rate), at, at + size_t(0.1 * rate));
    return 20 * std::log10(std::max(largest, 1e-12) / amplitude);
}

}  // namespace quorel::test
