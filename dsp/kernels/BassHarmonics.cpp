/*
 * Adds generated bass harmonics to one or two channels in place. prepare() designs five
 * double-precision sections per channel, the envelope coefficients and the ramp length; it must
 * run before processing. process() calls a runner chosen once at load, AVX where the processor has
 * it. The runner loads both channels' section memories and envelopes into two-lane vectors,
 * filters in 64-frame chunks and writes the state back. The harmonics' gain moves through ramp: it
 * jumps to the wanted value after reset() and ramps linearly on later changes.
 */
#include "BassHarmonics.h"

#include "CpuFeatures.h"
#include "SampleSanitizing.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace quorel {

namespace {

// The frequency limited to 0.45 of the rate.
double limited(double frequency, double sampleRate) { return std::min(frequency, 0.45 * sampleRate); }

// Same order that setCoefficients reads: b0, b1, b2, a1, a2.
std::array<double, 5> fiveOf(const BiquadCoefficients& c) { return {c.b0, c.b1, c.b2, c.a1, c.a2}; }

// Two doubles: lane c is channel c.
using Double2 = double __attribute__((vector_size(16)));

// Vector comparisons give per-lane masks, and the ternary selects lane by lane, so the two
// channels never mix.
[[gnu::always_inline]] inline Double2 splat(double x) { return Double2{x, x}; }
[[gnu::always_inline]] inline Double2 minimum(Double2 a, Double2 b) { return a < b ? a : b; }
[[gnu::always_inline]] inline Double2 maximum(Double2 a, Double2 b) { return a > b ? a : b; }
[[gnu::always_inline]] inline Double2 absolute(Double2 v) { return v < 0 ? -v : v; }

// One section for both channels: shared coefficients, per-lane memories (lane c: channel c).
struct Section {
    Double2 b0, b1, b2, a1, a2;  // the same in every lane
    Double2 z1, z2;

    // Coefficients come from channel 0 only, since prepare() gives both channels the same ones.
    // Only the memories differ per lane.
    Section(const std::array<BassHarmonics::Channel, 2>& channels, BiquadDouble BassHarmonics::Channel::*member)
    {
        const BiquadDouble& first = channels[0].*member;
        b0 = splat(first.b0);
        b1 = splat(first.b1);
        b2 = splat(first.b2);
        a1 = splat(first.a1);
        a2 = splat(first.a2);
        z1 = Double2{(channels[0].*member).z1, (channels[1].*member).z1};
        z2 = Double2{(channels[0].*member).z2, (channels[1].*member).z2};
    }

    // Memories are flushed on the way back, so a denormal or non-finite value restarts that
    // section from rest.
    void save(std::array<BassHarmonics::Channel, 2>& channels, BiquadDouble BassHarmonics::Channel::*member) const
    {
        for (int c = 0; c < 2; ++c) {
            (channels[c].*member).z1 = flushedMemory(z1[c]);
            (channels[c].*member).z2 = flushedMemory(z2[c]);
        }
    }

    [[gnu::always_inline]] Double2 process(Double2 x) { return biquadStepShortChain(x, b0, b1, b2, a1, a2, z1, z2); }
};

}  // namespace

std::array<double, 5> BassHarmonics::highPass(double frequency, double q, double sampleRate)
{
    return fiveOf(BiquadCoefficients::highPass(sampleRate, limited(frequency, sampleRate), q));
}

std::array<double, 5> BassHarmonics::lowPass(double frequency, double q, double sampleRate)
{
    return fiveOf(BiquadCoefficients::lowPass(sampleRate, limited(frequency, sampleRate), q));
}

double BassHarmonics::magnitude(const BiquadDouble& s, double frequency, double sampleRate)
{
    // Evaluates H at z = e^{jw}, where z1 stands for z^-1. For example, a frequency of a quarter
    // of the rate gives z1 = -j and z2 = -1.
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * frequency / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2)
                    / (1.0 + double(s.a1) * z1 + double(s.a2) * z2));
}

void BassHarmonics::prepare(double sampleRate)
{
    // Q 0.7071 gives alpha = sin(w0) / sqrt(2); Q 0.54 and 1.31 give sin(w0) / 1.08 and / 2.62.
    const double butterworth = BiquadCoefficients::butterworthQ;
    for (Channel& c : channel) {
        // At 48000 Hz the 0.45 limit is 21600 Hz, so it does not bind. At a 1000 Hz rate the 500
        // Hz low-pass would become 450 Hz.
        c.bandHigh.setCoefficients(highPass(30, butterworth, sampleRate).data());
        c.bandLow.setCoefficients(lowPass(110, butterworth, sampleRate).data());
        c.harmonicHigh1.setCoefficients(highPass(90, 0.54, sampleRate).data());
        c.harmonicHigh2.setCoefficients(highPass(90, 1.31, sampleRate).data());
        c.harmonicLow.setCoefficients(lowPass(500, butterworth, sampleRate).data());
    }
    // One-pole smoothing of 1 - e^(-1/(tau x rate)). At 48000 Hz, attack 3 ms gives about 0.0069
    // and release 60 ms about 0.00035.
    attackCoefficient = static_cast<float>(1 - std::exp(-1 / (0.003 * sampleRate)));
    releaseCoefficient = static_cast<float>(1 - std::exp(-1 / (0.06 * sampleRate)));
    // 20 ms at 48000 Hz is 960 frames. The floor of 1 keeps the step division in run nonzero.
    ramp.frames = uint32_t(std::max(1.0, std::round(gainRampSeconds * sampleRate)));
    reset();
}

// 0.5 gives 0.45, 0.04 gives 0 and 2 is clamped to 0.9. A NaN amount fails the comparison and
// gives 0.
float BassHarmonics::gainFor(float amount)
{
    const float a = std::clamp(amount, 0.0f, 1.0f);
    return a >= audibleAmount ? 0.9f * a : 0.0f;
}

void BassHarmonics::reset() noexcept
{
    for (Channel& c : channel) {
        for (BiquadDouble* section : {&c.bandHigh, &c.bandLow, &c.harmonicHigh1, &c.harmonicHigh2, &c.harmonicLow})
            section->clear();
        c.envelope = 0;
    }
    // With sounding false, the next run sets the gain straight to the wanted value instead of
    // ramping.
    ramp.sounding = false;
}

namespace {

// The loop, compiled twice: for any x86-64 processor and for one with AVX (three-operand
// instructions, fewer register copies).
[[gnu::always_inline]] inline float run(BassHarmonics& harmonics, float* const* data, uint32_t channels,
                                        uint32_t frames, float amount)
{
    using Channel = BassHarmonics::Channel;
    BassHarmonics::GainRamp& ramp = harmonics.ramp;
    const float wanted = BassHarmonics::gainFor(amount);
    if (!ramp.sounding) {
        ramp.gain = ramp.target = wanted;
        ramp.left = 0;
        ramp.sounding = true;
    } else if (wanted != ramp.target) {
        ramp.target = wanted;
        ramp.step = (wanted - ramp.gain) / float(ramp.frames);
        ramp.left = ramp.frames;
    }
    // For mono, the second lane gets zeros and is never written out. Its state keeps running from
    // a zero input.
    const bool stereo = channels > 1;
    float* left = data[0];
    float* right = stereo ? data[1] : nullptr;

    std::array<Channel, 2>& state = harmonics.channel;
    Section s1(state, &Channel::bandHigh), s2(state, &Channel::bandLow);
    Section s3(state, &Channel::harmonicHigh1), s4(state, &Channel::harmonicHigh2);
    Section s5(state, &Channel::harmonicLow);
    Double2 envelope{state[0].envelope, state[1].envelope};
    const Double2 attack = splat(harmonics.attackCoefficient);
    const Double2 release = splat(harmonics.releaseCoefficient);
    // The floor keeps a quiet band from being divided by a near-zero envelope.
    const Double2 floor = splat(0.0001), one = splat(1.0);
    Double2 peak{};
    // Three loops over short chunks, each with a short chain from its input to its result, so
    // the processor overlaps many frames: the 30...110 Hz band; its envelope and the harmonic
    // mix; the harmonics' filters and the sum.
    constexpr uint32_t chunk = 64;
    Double2 input[chunk], band[chunk], mixed[chunk];
    for (uint32_t start = 0; start < frames; start += chunk) {
        // The last chunk is shorter: 150 frames run as 64, 64 and 22.
        const uint32_t count = std::min(chunk, frames - start);
        for (uint32_t i = 0; i < count; ++i) {
            const Double2 x{sanitizedSample(left[start + i]), stereo ? sanitizedSample(right[start + i]) : 0.0f};
            input[i] = x;
            band[i] = s2.process(s1.process(x));
        }
        for (uint32_t i = 0; i < count; ++i) {
            const Double2 level = absolute(band[i]);
            // Attack applies while the level rises above the envelope, release while it falls.
            envelope += (level - envelope) * (level > envelope ? attack : release);
            // n is clamped to -1...1 so the polynomials stay bounded. For a steady tone n is about
            // cos(theta), and T_k(cos theta) = cos(k theta) gives the k-th harmonic.
            const Double2 n = minimum(maximum(band[i] / maximum(envelope, floor), -one), one);
            // Chebyshev T2 = 2n^2 - 1, T3 = 4n^3 - 3n, T4 = 8n^4 - 8n^2 + 1.
            const Double2 n2 = n * n;
            const Double2 t2 = 2 * n2 - 1;
            const Double2 t3 = (4 * n2 - 3) * n;
            const Double2 t4 = (8 * n2 - 8) * n2 + 1;
            // Mixed with weights 1, 0.7 and 0.4, then scaled back up by the envelope.
            mixed[i] = (t2 + 0.7 * t3 + 0.4 * t4) * envelope;
        }
        const auto emit = [&](uint32_t i, Double2 out) {
            left[start + i] = float(out[0]);
            if (stereo) right[start + i] = float(out[1]);
            peak = maximum(peak, absolute(out));
        };
        // Constant-gain path. The harmonic filters run even at gain 0, so their state keeps
        // following the signal.
        if (ramp.left == 0) {
            const double gain = ramp.gain;
            for (uint32_t i = 0; i < count; ++i) {
                const Double2 harmonic = s5.process(s4.process(s3.process(mixed[i])));
                emit(i, gain != 0 ? input[i] + gain * harmonic : input[i]);
            }
        } else {
            // A new amount: the gain moves a step per frame until it reaches it.
            for (uint32_t i = 0; i < count; ++i) {
                const Double2 harmonic = s5.process(s4.process(s3.process(mixed[i])));
                // The gain is computed from the target and the steps left rather than summed, so
                // it lands exactly on the target at left = 0. For example, the first frame of a
                // 960-frame ramp is target - 959 x step.
                if (ramp.left != 0) ramp.gain = ramp.target - ramp.step * float(--ramp.left);
                emit(i, ramp.gain != 0 ? input[i] + double(ramp.gain) * harmonic : input[i]);
            }
        }
    }
    // Write-back is needed because the sections only held copies in registers during the call.
    s1.save(state, &Channel::bandHigh);
    s2.save(state, &Channel::bandLow);
    s3.save(state, &Channel::harmonicHigh1);
    s4.save(state, &Channel::harmonicHigh2);
    s5.save(state, &Channel::harmonicLow);
    state[0].envelope = envelope[0];
    state[1].envelope = envelope[1];
    // The peak covers both lanes.
    return float(std::max(peak[0], peak[1]));
}

float runPortable(BassHarmonics& harmonics, float* const* data, uint32_t channels, uint32_t frames, float amount)
{
    return run(harmonics, data, channels, frames, amount);
}

#if defined(__x86_64__)
__attribute__((target("avx"))) float runAvx(BassHarmonics& harmonics, float* const* data, uint32_t channels,
                                            uint32_t frames, float amount)
{
    return run(harmonics, data, channels, frames, amount);
}
#endif

using Runner = float (*)(BassHarmonics&, float* const*, uint32_t, uint32_t, float);

Runner chooseRunner()
{
#if defined(__x86_64__)
    // The AVX form is chosen only when cpuHasAvxFma reports support; otherwise the portable form
    // is used.
    if (cpuHasAvxFma()) return runAvx;
#endif
    return runPortable;
}

// Chosen once when the library is loaded, never on the real-time thread.
const Runner runner = chooseRunner();

}  // namespace

float BassHarmonics::process(float* const* data, uint32_t channels, uint32_t frames, float amount) noexcept
{
    return runner(*this, data, channels, frames, amount);
}

float BassHarmonics::process(KernelForm form, float* const* data, uint32_t channels, uint32_t frames,
                             float amount) noexcept
{
#if defined(__x86_64__)
    // A request for the wide form falls back to the portable one on a processor without AVX and
    // FMA; every other form runs portably.
    if (form == KernelForm::wide && cpuHasAvxFma()) return runAvx(*this, data, channels, frames, amount);
#endif
    (void)form;
    return runPortable(*this, data, channels, frames, amount);
}

}  // namespace quorel
