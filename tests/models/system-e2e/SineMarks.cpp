/*
 * Measures how a change disturbed a recorded sine. The constructor filters every sample once
 * through two cascaded high-pass sections into a residual that keeps only content well above the
 * sine. `marks` then scans any stretch of both the residual and the raw samples, scaling each
 * threshold from the sine's steady peak just outside that stretch, so repeated calls on different
 * stretches share one filtering pass.
 */
#include "SineMarks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorel::test {

namespace {

constexpr double residualCutoff = 2500;
constexpr double clickDB = -40;
constexpr double quietDB = -60;

// One cookbook high-pass section (direct form I, in doubles).
struct HighPass {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    HighPass(double cutoff, double q, double rate)
    {
        // Normalised angular cutoff: 2π·2500/48000 is about 0.327 rad at 48000 Hz.
        const double w = 2 * std::numbers::pi * cutoff / rate;
        const double alpha = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + alpha;
        b0 = (1 + c) / 2 / a0;
        b1 = -(1 + c) / a0;
        b2 = b0;
        a1 = -2 * c / a0;
        a2 = (1 - alpha) / a0;
    }

    double step(double x)
    {
        // The filter state carries over between calls, so samples must be fed once each in order.
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

}  // namespace

SineRecording::SineRecording(std::vector<float> samples, double rate, double frequency)
    : samples_(std::move(samples)), residual_(samples_.size()), rate_(rate), frequency_(frequency)
{
    // A fourth-order Butterworth high-pass: two sections of Q 0.5412 and 1.3066.
    HighPass first(residualCutoff, 0.54119610, rate), second(residualCutoff, 1.30656296, rate);
    for (size_t i = 0; i < samples_.size(); ++i) residual_[i] = second.step(first.step(samples_[i]));
}

double SineRecording::peak(size_t from, size_t to) const
{
    double p = 0;
    for (size_t i = from; i < std::min(to, samples_.size()); ++i) p = std::max(p, double(std::fabs(samples_[i])));
    return p;
}

SineMarks SineRecording::marks(size_t from, size_t to, size_t steady) const
{
    SineMarks m;
    to = std::min(to, samples_.size());
    if (from >= to) return m;
    // The level comes from the steady sine on either side, never from inside the stretch, so a dip
    // or burst there cannot lower the thresholds; near frame 0 the lead-in window is clipped to
    // start at 0.
    m.level = std::max(peak(from >= steady ? from - steady : 0, from), peak(to, to + steady));
    // A level of zero (or NaN) leaves every mark at its default instead of dividing by it below.
    if (!(m.level > 0)) return m;
    const double click = m.level * std::pow(10, clickDB / 20), quiet = m.level * std::pow(10, quietDB / 20);
    // The largest step a clean sine takes between frames, 2·level·sin(π·f/rate): for 200 Hz at
    // 48000 Hz with level 0.1, about 0.0026.
    const double ownStep = m.level * 2 * std::sin(std::numbers::pi * frequency_ / rate_);
    const size_t gap = size_t(0.005 * rate_);
    // sinceEdge starts at the gap so the first loud residual counts as an edge; a later one counts
    // only after 5 ms (240 frames at 48000 Hz) below the click threshold.
    size_t zeros = 0, quietRun = 0, sinceEdge = gap;
    double loudest = 0, step = 0;
    // Starts at frame 1 or later because each step compares a sample with the one before it.
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) {
        const double r = std::fabs(residual_[i]);
        loudest = std::max(loudest, r);
        if (r > click) {
            if (sinceEdge >= gap) ++m.edges;
            sinceEdge = 0;
        } else {
            ++sinceEdge;
        }
        step = std::max(step, double(std::fabs(samples_[i] - samples_[i - 1])));
        zeros = samples_[i] == 0.0f ? zeros + 1 : 0;
        quietRun = std::fabs(samples_[i]) < quiet ? quietRun + 1 : 0;
        m.longestZeros = std::max(m.longestZeros, zeros);
        if (quietRun > m.longestQuiet) {
            m.longestQuiet = quietRun;
            m.quietEnd = i + 1;
        }
    }
    // With no residual at all, -200 dB matches the default in SineMarks.
    m.residualDB = loudest > 0 ? 20 * std::log10(loudest / m.level) : -200;
    m.stepRatio = step / ownStep;
    return m;
}

}  // namespace quorel::test
