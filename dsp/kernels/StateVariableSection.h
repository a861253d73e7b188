#pragma once

#include "BiquadCascade.h"
#include "BiquadCoefficients.h"

namespace quorel {

// A second-order section in the state-variable form of the trapezoidal integrator: the transfer
// function of a direct-form section, worked through two integrators that hold the band-pass and
// low-pass parts of the sound, mixed with the input as m0 x + m1 band-pass + m2 low-pass (with
// H = 1 / (s^2 + k s + 1): band-pass s H, low-pass H). Moved while the sound runs (its
// coefficients part of the way between two sections at each frame), it only re-tunes and
// re-mixes what its integrators hold: a filter far below a tone holds a trace of that tone and
// gives no more than that trace when it moves, where the direct form, whose memories are large
// sums that nearly cancel, rings at its own frequency. The first integrator holds the band-pass
// times k, which is the sound itself at the centre whatever the damping: a band whose gain (and
// so its damping) moves under a tone at its centre follows at once instead of lagging behind.
// Both channels at once, in double precision.
struct StateVariableSection {
    using Pair = biquadCascade::Pair;

    // With h = 1 / (1 + g (g + k)) (g = tan(w0 / 2)): h, k g h, g h / k, g^2 h; and the mix with
    // m1 / k for m1.
    double h = 0.25, kgh = 0.5, ghOverK = 0.125, g2h = 0.25;
    double m0 = 1, m1OverK = 0, m2 = 0;

    // The section whose transfer function is c's (poles inside the unit circle). The identity is
    // a section that mixes in neither integrator.
    static StateVariableSection of(const BiquadCoefficients& c);
    // The section with the integrators of this one that passes the sound unchanged.
    StateVariableSection neutral() const { return {h, kgh, ghOverK, g2h, 1, 0, 0}; }
    bool operator==(const StateVariableSection&) const = default;

    // One frame of both channels; `ic1` and `ic2` are the integrators' states.
    Pair step(Pair x, Pair& ic1, Pair& ic2) const
    {
        const Pair v3 = x - ic2;
        const Pair bandPass = h * ic1 + kgh * v3;  // times k
        const Pair lowPass = ic2 + ghOverK * ic1 + g2h * v3;
        ic1 = 2.0 * bandPass - ic1;
        ic2 = 2.0 * lowPass - ic2;
        return m0 * x + m1OverK * bandPass + m2 * lowPass;
    }

    // The transposed direct form's memories of c (which has this section's transfer function)
    // that give the output these integrator states give.
    void toDirect(const BiquadCoefficients& c, Pair ic1, Pair ic2, Pair& s1, Pair& s2) const;
    // The integrator states that give the output c's memories give; at rest when the section
    // mixes in neither integrator (its states are then not heard).
    void fromDirect(const BiquadCoefficients& c, Pair s1, Pair s2, Pair& ic1, Pair& ic2) const;
};

}  // namespace quorel
