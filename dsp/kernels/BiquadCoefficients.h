#pragma once

#include <numbers>

namespace quorel {

// One second-order section, normalised so that a0 = 1. Designed in double precision after
// the Audio EQ Cookbook; every design is a bilinear transform pre-warped at its frequency.
struct BiquadCoefficients {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    // The filter types of the parametric equalizer, by their parameter codes.
    enum class Type { parametric = 0, highPass = 2, lowShelf = 7, highShelf = 8 };

    // How a peaking band reads its bandwidth. `octaves`: the cookbook's bandwidth form,
    // alpha = sin w0 * sinh(ln 2 / 2 * bandwidth * w0 / sin w0), whose correction for the
    // digital warping keeps the band as wide in octaves at every frequency (the 31-band
    // equalizer, as its page draws it). `quality`: the cookbook's Q form, alpha = sin w0 / (2 Q)
    // with 1/Q = 2 sinh(ln 2 / 2 * bandwidth): the filter a headphone profile means by its Q (as
    // AutoEq computes it), at every rate.
    enum class Width { octaves, quality };

    static BiquadCoefficients identity() { return {}; }

    // Peaking band, A = 10^(g/40): with Width::octaves the same filter the equalizer page draws
    // as its response curve.
    static BiquadCoefficients peaking(double sampleRate, double frequency, double bandwidthOctaves, double gainDB,
                                      Width width = Width::octaves);
    // Second order, Butterworth unless a Q is given.
    static constexpr double butterworthQ = std::numbers::sqrt2 / 2;
    static BiquadCoefficients highPass(double sampleRate, double frequency, double q = butterworthQ);
    static BiquadCoefficients lowPass(double sampleRate, double frequency, double q = butterworthQ);
    // Second-order all-pass with Butterworth Q: the sum of a Linkwitz-Riley pair.
    static BiquadCoefficients allPass(double sampleRate, double frequency);
    // Shelves with Q from the bandwidth: 1/Q = 2 sinh(ln 2 / 2 * bandwidth).
    static BiquadCoefficients lowShelf(double sampleRate, double frequency, double bandwidthOctaves, double gainDB);
    static BiquadCoefficients highShelf(double sampleRate, double frequency, double bandwidthOctaves, double gainDB);
    // The identity for a peaking band or shelf at 0 dB.
    static BiquadCoefficients design(Type type, double sampleRate, double frequency, double bandwidthOctaves,
                                     double gainDB, Width width = Width::octaves);
    // The same without that shortcut: at 0 dB a peaking band or shelf is its neutral section
    // (numerator = denominator), which passes the sound unchanged while what its memories hold
    // dies away with the filter's own decay: the form of a band moving to or through 0 dB.
    static BiquadCoefficients shaped(Type type, double sampleRate, double frequency, double bandwidthOctaves,
                                     double gainDB, Width width = Width::octaves);
    // What a design's frequency and width give (cos w0 and alpha; not valid when the frequency
    // is not inside (0, Nyquist)), worked out once, so that a band whose gain alone moves is
    // designed anew with one power per step: shaped(type, corner(...), gain) is
    // shaped(type, rate, frequency, bandwidth, gain, width) to the bit.
    struct Corner {
        double cosine = 1, alpha = 0;
        bool valid = false;
    };
    static Corner corner(Type type, double sampleRate, double frequency, double bandwidthOctaves,
                         Width width = Width::octaves);
    static BiquadCoefficients shaped(Type type, const Corner& corner, double gainDB);

    bool isIdentity() const { return b0 == 1 && b1 == 0 && b2 == 0 && a1 == 0 && a2 == 0; }

    // Magnitude response in dB at a frequency:
    // 10 log10(max(|N|^2 / max(|D|^2, 1e-12), 1e-12)).
    double magnitudeDB(double sampleRate, double frequency) const;
};

}  // namespace quorel
