/*
 * Designs normalised second-order sections from a type, rate, frequency, width and gain, and reads
 * their magnitude response back. Each designer checks the frequency with omega, works out cos w0
 * and alpha, and passes six raw coefficients to normalised, which divides by a0 and falls back to
 * the identity on any failure. Gain-driven types go through corner (frequency and width) and then
 * shaped (gain), so both overloads of shaped reach the same arithmetic. The named shelf and
 * peaking designers and design return the identity at exactly 0 dB; shaped does not.
 */
#include "BiquadCoefficients.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorel {

namespace {

// Divides every coefficient by a0 so that a0 = 1, as the cascade expects.
BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1, double a2)
{
    // A zero or non-finite a0, such as the infinite alpha that q = 0 gives, yields the identity
    // instead of a section that would blow up.
    if (!(std::isfinite(a0) && a0 != 0)) return BiquadCoefficients::identity();
    BiquadCoefficients c{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
    // Any quotient that overflows or is NaN also yields the identity, so a caller never receives a
    // non-finite coefficient.
    if (!(std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) && std::isfinite(c.a1)
          && std::isfinite(c.a2)))
        return BiquadCoefficients::identity();
    return c;
}

// Angular frequency, or nothing when the frequency is not strictly inside (0, Nyquist).
bool omega(double sampleRate, double frequency, double& w0)
{
    // Example: at 48000 Hz, 1000 Hz gives w0 = 2 pi 1000 / 48000, about 0.131; 24000 Hz is not
    // below Nyquist and is rejected.
    if (!(sampleRate > 0) || !(frequency > 0) || !(frequency < sampleRate / 2)) return false;
    w0 = 2 * std::numbers::pi * frequency / sampleRate;
    // Rejects a w0 whose sine rounds to zero or below, since peakingAlpha divides by sin w0.
    return std::sin(w0) > 0;
}

double shelfAlpha(double w0, double bandwidthOctaves)
{
    // The floor of 1e-6 octaves keeps alpha above zero for a zero or negative bandwidth.
    return std::sin(w0) * std::sinh(std::numbers::ln2 / 2 * std::max(bandwidthOctaves, 1e-6));
}

double peakingAlpha(double w0, double bandwidthOctaves, BiquadCoefficients::Width width)
{
    if (width == BiquadCoefficients::Width::quality) return shelfAlpha(w0, bandwidthOctaves);
    const double s = std::sin(w0);
    // The octave form has no floor: a bandwidth of zero gives alpha = 0, so a0 = b0 = 1 and a2 =
    // b2 = 1 before normalising.
    return s * std::sinh(std::numbers::ln2 / 2 * bandwidthOctaves * w0 / s);
}

BiquadCoefficients peakingAt(const BiquadCoefficients::Corner& corner, double gainDB)
{
    // A is the square root of the linear amplitude gain: +6 dB gives A of about 1.413, and -6 dB
    // gives its reciprocal.
    const double a = std::pow(10.0, gainDB / 40);
    const double alpha = corner.alpha;
    // The peaking numerator and denominator share this middle term; only the alpha terms carry the
    // gain.
    const double cs = -2 * corner.cosine;
    return normalised(1 + alpha * a, cs, 1 - alpha * a, 1 + alpha / a, cs, 1 - alpha / a);
}

BiquadCoefficients highPassAt(const BiquadCoefficients::Corner& corner)
{
    const double c = corner.cosine, alpha = corner.alpha;
    return normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

BiquadCoefficients lowShelfAt(const BiquadCoefficients::Corner& corner, double gainDB)
{
    const double a = std::pow(10.0, gainDB / 40), c = corner.cosine;
    const double k = 2 * std::sqrt(a) * corner.alpha;
    return normalised(a * ((a + 1) - (a - 1) * c + k), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - k),
                      (a + 1) + (a - 1) * c + k, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - k);
}

BiquadCoefficients highShelfAt(const BiquadCoefficients::Corner& corner, double gainDB)
{
    const double a = std::pow(10.0, gainDB / 40), c = corner.cosine;
    const double k = 2 * std::sqrt(a) * corner.alpha;
    return normalised(a * ((a + 1) + (a - 1) * c + k), -2 * a * ((a - 1) + (a + 1) * c),
                      a * ((a + 1) + (a - 1) * c - k), (a + 1) - (a - 1) * c + k, 2 * ((a - 1) - (a + 1) * c),
                      (a + 1) - (a - 1) * c - k);
}

}  // namespace

BiquadCoefficients BiquadCoefficients::peaking(double sampleRate, double frequency, double bandwidthOctaves,
                                               double gainDB, Width width)
{
    // At exactly 0 dB these designers skip the neutral section and return the identity itself.
    if (gainDB == 0) return identity();
    return shaped(Type::parametric, sampleRate, frequency, bandwidthOctaves, gainDB, width);
}

BiquadCoefficients BiquadCoefficients::highPass(double sampleRate, double frequency, double q)
{
    double w0;
    if (!omega(sampleRate, frequency, w0)) return identity();
    return highPassAt({std::cos(w0), std::sin(w0) / (2 * q), true});
}

BiquadCoefficients BiquadCoefficients::lowPass(double sampleRate, double frequency, double q)
{
    double w0;
    if (!omega(sampleRate, frequency, w0)) return identity();
    const double c = std::cos(w0), alpha = std::sin(w0) / (2 * q);
    return normalised((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

BiquadCoefficients BiquadCoefficients::allPass(double sampleRate, double frequency)
{
    double w0;
    if (!omega(sampleRate, frequency, w0)) return identity();
    const double c = std::cos(w0), alpha = std::sin(w0) / (2 * butterworthQ);
    return normalised(1 - alpha, -2 * c, 1 + alpha, 1 + alpha, -2 * c, 1 - alpha);
}

BiquadCoefficients BiquadCoefficients::lowShelf(double sampleRate, double frequency, double bandwidthOctaves,
                                                double gainDB)
{
    if (gainDB == 0) return identity();
    return shaped(Type::lowShelf, sampleRate, frequency, bandwidthOctaves, gainDB);
}

BiquadCoefficients BiquadCoefficients::highShelf(double sampleRate, double frequency, double bandwidthOctaves,
                                                 double gainDB)
{
    if (gainDB == 0) return identity();
    return shaped(Type::highShelf, sampleRate, frequency, bandwidthOctaves, gainDB);
}

BiquadCoefficients BiquadCoefficients::design(Type type, double sampleRate, double frequency, double bandwidthOctaves,
                                              double gainDB, Width width)
{
    // A high pass takes no gain, so 0 dB must not turn it into the identity.
    if (gainDB == 0 && type != Type::highPass) return identity();
    return shaped(type, sampleRate, frequency, bandwidthOctaves, gainDB, width);
}

BiquadCoefficients BiquadCoefficients::shaped(Type type, double sampleRate, double frequency, double bandwidthOctaves,
                                              double gainDB, Width width)
{
    return shaped(type, corner(type, sampleRate, frequency, bandwidthOctaves, width), gainDB);
}

BiquadCoefficients::Corner BiquadCoefficients::corner(Type type, double sampleRate, double frequency,
                                                      double bandwidthOctaves, Width width)
{
    double w0;
    // The default Corner is invalid, which the gain overload of shaped turns into the identity.
    if (!omega(sampleRate, frequency, w0)) return {};
    switch (type) {
    case Type::parametric: return {std::cos(w0), peakingAlpha(w0, bandwidthOctaves, width), true};
    case Type::highPass: return {std::cos(w0), std::sin(w0) / (2 * butterworthQ), true};
    case Type::lowShelf:
    case Type::highShelf: return {std::cos(w0), shelfAlpha(w0, bandwidthOctaves), true};
    }
    // Reached only for a Type value outside its four enumerators.
    return {};
}

BiquadCoefficients BiquadCoefficients::shaped(Type type, const Corner& corner, double gainDB)
{
    // An invalid corner gives the identity for every type, gain aside.
    if (!corner.valid) return identity();
    switch (type) {
    case Type::parametric: return peakingAt(corner, gainDB);
    case Type::highPass: return highPassAt(corner);
    case Type::lowShelf: return lowShelfAt(corner, gainDB);
    case Type::highShelf: return highShelfAt(corner, gainDB);
    }
    return identity();
}

double BiquadCoefficients::magnitudeDB(double sampleRate, double frequency) const
{
    // The frequency is not checked here; the response is evaluated at z = e^(jw), whose imaginary
    // parts only enter squared.
    const double w = 2 * std::numbers::pi * frequency / sampleRate;
    const double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2 * w), s2 = std::sin(2 * w);
    const double nr = b0 + b1 * c1 + b2 * c2, ni = b1 * s1 + b2 * s2;
    const double dr = 1 + a1 * c1 + a2 * c2, di = a1 * s1 + a2 * s2;
    // The floor on |D|^2 bounds the result near a pole on the unit circle, and the floor on the
    // ratio limits the result to -120 dB at a zero.
    const double n = nr * nr + ni * ni, d = std::max(dr * dr + di * di, 1e-12);
    return 10 * std::log10(std::max(n / d, 1e-12));
}

}  // namespace quorel
