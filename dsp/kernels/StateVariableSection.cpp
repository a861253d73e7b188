#include "StateVariableSection.h"

#include <cmath>

namespace quorel {

namespace {

using Pair = StateVariableSection::Pair;

// The first two outputs the section gives from integrator states `ic1`, `ic2` with no input.
void ringing(const StateVariableSection& s, Pair ic1, Pair ic2, Pair& y0, Pair& y1)
{
    y0 = s.step(Pair{0, 0}, ic1, ic2);
    y1 = s.step(Pair{0, 0}, ic1, ic2);
}

}  // namespace

// With the bilinear transform, 1 + a1 + a2 = 4 g^2 h, 1 - a1 + a2 = 4 h and 1 - a2 = 2 g k h
// (h = 1 / (1 + g (g + k))); the numerator is m0 (1 + a1 z^-1 + a2 z^-2) + m1 g h (1 - z^-2)
// + m2 g^2 h (1 + z^-1)^2, read off at z = -1, z = 1 and from b0 - b2.
StateVariableSection StateVariableSection::of(const BiquadCoefficients& c)
{
    const double nyquist = 1 - c.a1 + c.a2, dc = 1 + c.a1 + c.a2;
    const double h = nyquist / 4, g = std::sqrt(dc / nyquist), k = (1 - c.a2) / (2 * g * h);
    const double m0 = (c.b0 - c.b1 + c.b2) / nyquist;
    const double m1 = (c.b0 - c.b2 - m0 * (1 - c.a2)) / (2 * g * h);
    return {h, k * g * h, g * h / k, dc / 4, m0, m1 / k, (c.b0 + c.b1 + c.b2) / dc - m0};
}

// With no input the direct form gives s1, then s2 - a1 s1.
void StateVariableSection::toDirect(const BiquadCoefficients& c, Pair ic1, Pair ic2, Pair& s1, Pair& s2) const
{
    Pair y0, y1;
    ringing(*this, ic1, ic2, y0, y1);
    s1 = y0;
    s2 = y1 + c.a1 * y0;
}

void StateVariableSection::fromDirect(const BiquadCoefficients& c, Pair s1, Pair s2, Pair& ic1, Pair& ic2) const
{
    Pair p0, p1, q0, q1;
    ringing(*this, Pair{1, 1}, Pair{0, 0}, p0, p1);
    ringing(*this, Pair{0, 0}, Pair{1, 1}, q0, q1);
    const double det = p0[0] * q1[0] - q0[0] * p1[0];
    ic1 = ic2 = Pair{0, 0};
    if (det == 0 || !std::isfinite(det)) return;
    const Pair y0 = s1, y1 = s2 - c.a1 * s1;
    ic1 = (y0 * q1[0] - q0[0] * y1) / det;
    ic2 = (p0[0] * y1 - y0 * p1[0]) / det;
}

}  // namespace quorel
