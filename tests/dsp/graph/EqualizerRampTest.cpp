#include "Biquad.h"
#include "ParametricEqualizer.h"
#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace quorel {
namespace {

constexpr uint32_t quantum = 1024;
// The graphic equalizer's third-octave centres, as the chain sets them.
constexpr float centres[31] = {20,   25,   31.5f, 40,   50,   63,    80,    100,   125,  160,  200,
                               250,  315,  400,   500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                               3150, 4000, 5000,  6300, 8000, 10000, 12500, 16000, 20000};

void graphic(ParametricEqualizer& eq, double rate)
{
    for (uint32_t i = 0; i < 31; ++i) {
        eq.setFrequency(i, std::min(float(0.45 * rate), centres[i]));
        eq.setBandwidth(i, 1.0f / 3.0f);
        eq.setBypass(i, centres[i] >= 0.5 * rate);
    }
}

void bassCut(ParametricEqualizer& eq, float hz, bool on)
{
    eq.setType(0, ParametricEqualizer::Type::highPass);
    eq.setFrequency(0, hz);
    eq.setBypass(0, !on);
}

// A sine of `seconds` through the equalizer in calls of `quantum` frames (mono); `change` runs
// before the call that starts at frame `at`, as a change reaches the render thread.
struct Rendered {
    std::vector<float> out;
    size_t at;
};
Rendered render(ParametricEqualizer& eq, double rate, double hz, double amplitude, double seconds,
                const std::function<void()>& change)
{
    Rendered r{test::sine(hz, rate, size_t(seconds * rate), amplitude), size_t(seconds * rate / 2) / quantum * quantum};
    eq.prepare(rate);
    for (size_t start = 0; start < r.out.size(); start += quantum) {
        if (start == r.at) change();
        float* channels[1] = {r.out.data() + start};
        eq.process(channels, 1, uint32_t(std::min<size_t>(quantum, r.out.size() - start)));
    }
    return r;
}

// The level of the sine in dB, from the largest sample of each period from the change on.
std::vector<double> periodLevels(const std::vector<float>& x, size_t from, double rate, double hz)
{
    const auto period = size_t(std::lround(rate / hz));
    std::vector<double> levels;
    for (size_t start = from; start + period <= x.size(); start += period) {
        double peak = 0;
        for (size_t i = start; i < start + period; ++i) peak = std::max(peak, double(std::fabs(x[i])));
        levels.push_back(20 * std::log10(peak));
    }
    return levels;
}

}  // namespace

// A band moved to, from or through 0 dB: the level of a tone at its centre moves in dB from the
// old gain to the new one monotonically (within 0.1 dB: the band's memories follow the move at
// the band's own pace), part of the way at each point of the ramp (a quarter, a half, three
// quarters along), and is there within 30 ms, at 44.1 and 48 kHz.
TEST(EqualizerRamp, ABandMovesToFromAndThroughZeroMonotonically)
{
    const std::pair<float, float> moves[] = {{12, 0}, {-12, 0}, {0, 12}, {0, -12}, {12, -12}, {-6, 6}};
    for (const double rate : {44100.0, 48000.0}) {
        for (const auto& [from, to] : moves) {
            ParametricEqualizer eq(31);
            graphic(eq, rate);
            eq.setGain(17, from);  // 1 kHz
            const Rendered r = render(eq, rate, 1000, 0.25, 0.5, [&, to = to] { eq.setGain(17, to); });
            const auto period = size_t(std::lround(rate / 1000));
            const std::vector<double> before = periodLevels(r.out, r.at - period, rate, 1000);
            const std::vector<double> levels = periodLevels(r.out, r.at, rate, 1000);
            const double start = before[0], end = levels.back();
            ASSERT_NEAR(end - start, to - from, 0.05) << rate << " " << from << " -> " << to;
            const double direction = to > from ? 1 : -1;
            for (size_t k = 1; k < levels.size(); ++k)
                ASSERT_GE(direction * (levels[k] - levels[k - 1]), -0.1)
                    << rate << " " << from << " -> " << to << " " << k;
            // The part of the move done after 5, 10 and 15 ms (one period of 1 kHz is 1 ms).
            const auto along = [&](size_t ms) { return (levels[ms] - start) / (end - start); };
            EXPECT_GT(along(5), 0.1) << rate << " " << from << " -> " << to;
            EXPECT_LT(along(5), 0.4) << rate << " " << from << " -> " << to;
            EXPECT_GT(along(10), 0.35) << rate << " " << from << " -> " << to;
            EXPECT_LT(along(10), 0.65) << rate << " " << from << " -> " << to;
            EXPECT_GT(along(15), 0.6) << rate << " " << from << " -> " << to;
            EXPECT_LT(along(15), 0.9) << rate << " " << from << " -> " << to;
            EXPECT_NEAR(levels[30], end, 0.1) << rate << " " << from << " -> " << to;
        }
    }
}

// Whatever moves (a band to or from 0 dB, the bass cut in, out or to another frequency, a band
// of another type, bands far above a deep tone, many at once, the global gain, a narrow peak
// moving in frequency and width), a steady sine comes out without a step larger than its own and
// with nothing above 2.5 kHz within 45 dB of it.
TEST(EqualizerRamp, NoStepBeyondTheSignalsOwn)
{
    struct Case {
        const char* name;
        uint32_t bands;
        double hz;
        std::function<void(ParametricEqualizer&, double)> setUp;
        std::function<void(ParametricEqualizer&)> change;
    };
    // The treble bands, many at once: up in the set-up, down in one update.
    const auto trebleUp = [](ParametricEqualizer& eq, double rate) {
        graphic(eq, rate);
        for (uint32_t i = 20; i < 31; ++i) eq.setGain(i, 4);
    };
    const auto trebleDown = [](ParametricEqualizer& eq) {
        eq.beginUpdate();
        for (uint32_t i = 20; i < 31; ++i) eq.setGain(i, -6);
        eq.endUpdate();
    };
    const Case cases[] = {
        {"1 kHz band +12 -> 0", 31, 1000,
         [](ParametricEqualizer& eq, double rate) {
             graphic(eq, rate);
             eq.setGain(17, 12);
         },
         [](ParametricEqualizer& eq) { eq.setGain(17, 0); }},
        {"1 kHz band 0 -> -12", 31, 1000, [](ParametricEqualizer& eq, double rate) { graphic(eq, rate); },
         [](ParametricEqualizer& eq) { eq.setGain(17, -12); }},
        {"63 Hz band -12 -> 0", 31, 60,
         [](ParametricEqualizer& eq, double rate) {
             graphic(eq, rate);
             eq.setGain(5, -12);
         },
         [](ParametricEqualizer& eq) { eq.setGain(5, 0); }},
        {"bass cut on", 1, 60, [](ParametricEqualizer& eq, double) { bassCut(eq, 150, false); },
         [](ParametricEqualizer& eq) { eq.setBypass(0, false); }},
        {"bass cut off", 1, 60, [](ParametricEqualizer& eq, double) { bassCut(eq, 150, true); },
         [](ParametricEqualizer& eq) { eq.setBypass(0, true); }},
        {"bass cut 150 -> 80 Hz", 1, 60, [](ParametricEqualizer& eq, double) { bassCut(eq, 150, true); },
         [](ParametricEqualizer& eq) { eq.setFrequency(0, 80); }},
        {"treble bands +4 -> -6", 31, 60, trebleUp, trebleDown},
        {"treble bands +4 -> -6 (1 kHz)", 31, 1000, trebleUp, trebleDown},
        {"16 kHz band +4 -> -6", 31, 60,
         [](ParametricEqualizer& eq, double rate) {
             graphic(eq, rate);
             eq.setGain(29, 4);
         },
         [](ParametricEqualizer& eq) { eq.setGain(29, -6); }},
        {"global gain 0 -> -6 dB", 31, 60, [](ParametricEqualizer& eq, double rate) { graphic(eq, rate); },
         [](ParametricEqualizer& eq) { eq.setGlobalGain(-6); }},
        {"peak 3.3 kHz Q 2 -> 2.5 kHz Q 4", 1, 200,
         [](ParametricEqualizer& eq, double) {
             eq.setPeakingWidth(BiquadCoefficients::Width::quality);
             eq.setFrequency(0, 3300);
             eq.setBandwidth(0, 0.7f);
             eq.setGain(0, 5);
         },
         [](ParametricEqualizer& eq) {
             eq.beginUpdate();
             eq.setFrequency(0, 2500);
             eq.setBandwidth(0, 0.36f);
             eq.setGain(0, -3);
             eq.endUpdate();
         }},
        {"high shelf 10 kHz -4 -> peak 8.8 kHz +5", 1, 200,
         [](ParametricEqualizer& eq, double) {
             eq.setType(0, ParametricEqualizer::Type::highShelf);
             eq.setFrequency(0, 10000);
             eq.setGain(0, -4);
         },
         [](ParametricEqualizer& eq) {
             eq.beginUpdate();
             eq.setType(0, ParametricEqualizer::Type::parametric);
             eq.setFrequency(0, 8800);
             eq.setGain(0, 5);
             eq.endUpdate();
         }},
        {"peak to shelf", 1, 200,
         [](ParametricEqualizer& eq, double) {
             eq.setFrequency(0, 300);
             eq.setGain(0, 6);
         },
         [](ParametricEqualizer& eq) {
             eq.beginUpdate();
             eq.setType(0, ParametricEqualizer::Type::lowShelf);
             eq.setFrequency(0, 100);
             eq.setGain(0, -6);
             eq.endUpdate();
         }},
    };
    for (const double rate : {44100.0, 48000.0}) {
        for (const Case& c : cases) {
            ParametricEqualizer eq(c.bands);
            c.setUp(eq, rate);
            const double amplitude = 0.25;
            const Rendered r = render(eq, rate, c.hz, amplitude, 0.6, [&] { c.change(eq); });
            const size_t n = r.out.size(), tenth = size_t(rate / 10);
            const double own =
                std::max(test::largestStep(r.out, r.at - tenth, r.at), test::largestStep(r.out, n - tenth, n));
            EXPECT_LT(test::largestStep(r.out, r.at, n), 1.1 * own) << rate << " " << c.name;
            EXPECT_LT(test::residualAboveDB(r.out, r.at, rate, amplitude), -45) << rate << " " << c.name;
        }
    }
}

// Once a change has settled (and a band left at neutral has rung out), the equalizer runs
// exactly the design's sections: from rest it renders what one given the new settings at once
// renders, to the bit.
TEST(EqualizerRamp, SettledChangesRenderExactlyTheDesign)
{
    const auto settings = [](ParametricEqualizer& eq, double rate, bool after) {
        graphic(eq, rate);
        eq.setGain(3, after ? 0.0f : 9.0f);
        eq.setGain(10, after ? -4.0f : 0.0f);
        eq.setGain(17, after ? -12.0f : 12.0f);
        eq.setGain(24, after ? 3.0f : 6.0f);
        eq.setGlobalGain(after ? -3.0f : 0.0f);
    };
    for (const double rate : {44100.0, 48000.0}) {
        ParametricEqualizer ramped(31), reference(31);
        settings(ramped, rate, false);
        settings(reference, rate, true);
        render(ramped, rate, 50, 0.5, 2.0, [&] { settings(ramped, rate, true); });
        reference.prepare(rate);
        ramped.reset();
        std::vector<float> left = test::sine(440, rate, 8192, 0.3), right = test::sine(41, rate, 8192, 0.4);
        std::vector<float> referenceLeft = left, referenceRight = right;
        test::inBlocks(left, right, 512, [&](float* const* ch, uint32_t n) { ramped.process(ch, 2, n); });
        test::inBlocks(referenceLeft, referenceRight, 512,
                       [&](float* const* ch, uint32_t n) { reference.process(ch, 2, n); });
        EXPECT_EQ(left, referenceLeft) << rate;
        EXPECT_EQ(right, referenceRight) << rate;
    }
}

}  // namespace quorel
