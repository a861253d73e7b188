/*
 * Tests a look-ahead limiter unit: how its window follows the rate and the lookahead, that its
 * latency is the window minus one frame, that quiet input comes out only delayed, and that peaks
 * are brought down to the ceiling with a gain shared by all channels that then releases. Each test
 * builds a unit and sets the ceiling with configureCeiling, before or after preparing it, then
 * feeds whole signals through renderThrough in blocks of a given size. A parameterized suite
 * drives five hostile signals through every mix of ceiling, release, lookahead and block size and
 * checks that no output sample exceeds the ceiling.
 */
#include "QREffects.h"
#include "QRLimiterUnit.h"
#include "RenderHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace quorel {
namespace {

using test::Channels;
using test::prepareUnit;
using test::renderThrough;

// Largest absolute sample over all channels, starting from 0, so empty channels give 0.
float peakOf(const Channels& channels)
{
    float peak = 0;
    for (const auto& channel : channels)
        for (float x : channel) peak = std::max(peak, std::fabs(x));
    return peak;
}

TEST(LimiterUnit, LookaheadIsAFloatSoTheWindowAt44100IsTwoHundredTwenty)
{
    QRLimiterUnit unit;
    // 0.005 as a float is slightly below 0.005: 44100 x 0.005f = 220.4999... rounds to 220.
    EXPECT_EQ(unit.windowForSampleRate(44100), 220u);
    // 48000 x 0.005f lands on 240 whatever the float rounding, so only the 44100 case depends on
    // it.
    EXPECT_EQ(unit.windowForSampleRate(48000), 240u);
    ASSERT_TRUE(prepareUnit(unit, 44100, 2));
    EXPECT_EQ(unit.state().window, 220u);
    // The latency in seconds is (window - 1) / rate, which gives 219 frames here.
    EXPECT_DOUBLE_EQ(unit.latency(), 219.0 / 44100.0);
}

TEST(LimiterUnit, LatencyIsWindowMinusOneFrames)
{
    QRLimiterUnit unit;
    // Without preparing, the latency is taken from the output bus format: 240 frames at 48000
    // gives 239.
    unit.outputBus().setFormat(AudioFormat::standard(48000, 2));
    EXPECT_DOUBLE_EQ(unit.latency(), 239.0 / 48000.0);
}

TEST(LimiterUnit, LatencyFollowsTheAllocatedWindowWhenTheLookaheadChangesLater)
{
    QRLimiterUnit unit;
    ASSERT_TRUE(prepareUnit(unit, 48000, 1));
    // A lookahead of 0.05 s would need a 2400-frame window, but the buffers are already allocated
    // at 240.
    unit.configureCeiling(0.999f, 0.05f, 0.08f);
    EXPECT_DOUBLE_EQ(unit.latency(), 239.0 / 48000.0);
    std::vector<float> impulse(4096, 0.0f);
    impulse[0] = 0.5f;
    const Channels out = renderThrough(unit, {impulse});
    EXPECT_EQ(out[0][239], 0.5f);  // the signal is still delayed by the allocated window
    unit.deallocateRenderResources();
    // Once the resources are released, the latency follows the configured lookahead again: 2400 -
    // 1 frames.
    EXPECT_DOUBLE_EQ(unit.latency(), 2399.0 / 48000.0);
}

TEST(LimiterUnit, LookaheadExtremesClampTheWindow)
{
    QRLimiterUnit unit;
    // A zero lookahead is raised to 0.0005 s, giving 24 frames at 48000 and 4 at 8000; at 1000 it
    // would be 0.5 frames, so the window's floor of 2 applies.
    unit.configureCeiling(1, 0, 0.08f);
    EXPECT_EQ(unit.windowForSampleRate(48000), uint32_t(std::llround(48000 * double(0.0005f))));
    EXPECT_EQ(unit.windowForSampleRate(8000), 4u);
    EXPECT_EQ(unit.windowForSampleRate(1000), 2u);  // never below 2
    unit.configureCeiling(1, 1, 0.08f);
    // A lookahead of 1 s is held to 0.05 s, giving 2400 frames at 48000.
    EXPECT_EQ(unit.windowForSampleRate(48000), 2400u);
}

TEST(LimiterUnit, InputBelowTheCeilingPassesUnchangedButDelayed)
{
    QRLimiterUnit unit;
    ASSERT_TRUE(prepareUnit(unit, 48000, 2));
    // A peak of 0.9 stays under the default 0.999 ceiling, so no gain reduction should happen at
    // all.
    const std::vector<float> left = test::whiteNoise(0.9, 10000, 5);
    const std::vector<float> right = test::whiteNoise(0.9, 10000, 6);
    const Channels out = renderThrough(unit, {left, right}, 100);
    // The first 239 frames come from the empty delay line.
    for (size_t i = 0; i < 239; ++i) ASSERT_EQ(out[0][i], 0.0f);
    for (size_t i = 239; i < 10000; ++i) {
        ASSERT_EQ(out[0][i], left[i - 239]) << i;
        ASSERT_EQ(out[1][i], right[i - 239]) << i;
    }
    // Because the gain never moved, the reported lowest gain is exactly 1.
    EXPECT_EQ(unit.readGain(), 1.0f);
}

TEST(LimiterUnit, FullScaleSineUnderHalfCeilingIsDelayedAndLimited)
{
    QRLimiterUnit unit;
    unit.configureCeiling(0.5f, 0.005f, 0.08f);
    ASSERT_TRUE(prepareUnit(unit, 48000, 1));
    // A 100 Hz sine at 48000 has a 480-frame period, so its first positive peak falls at frame
    // 120.
    const std::vector<float> input = test::sine(100, 1.0, 48000, 48000);
    const Channels out = renderThrough(unit, {input}, 512);
    EXPECT_LE(peakOf(out), 0.5f);
    // The first peak (frame 120) leaves the line 239 frames later at full reduction.
    EXPECT_NEAR(out[0][120 + 239], 0.5f, 1e-4f);
    EXPECT_NEAR(unit.readGain(), 0.5f, 1e-3f);
}

TEST(LimiterUnit, ImpulseIsReducedToTheCeilingThenTheGainReleases)
{
    QRLimiterUnit unit;
    unit.configureCeiling(0.5f, 0.005f, 0.08f);
    ASSERT_TRUE(prepareUnit(unit, 48000, 1));
    std::vector<float> impulse(48000, 0.0f);
    impulse[1000] = 1.0f;
    const Channels out = renderThrough(unit, {impulse}, 256);
    EXPECT_NEAR(out[0][1000 + 239], 0.5f, 1e-6f);

    // The gain returns towards 1 with the release time constant: measure it with a probe tone.
    std::vector<float> probe(48000, 0.0f);
    probe[1000] = 1.0f;
    // After the impulse, a steady 0.01 tone makes each output sample divided by 0.01 read out the
    // gain in force.
    for (size_t i = 1001; i < probe.size(); ++i) probe[i] = 0.01f;
    // A fresh unit is used so that the first render's release does not carry into this
    // measurement.
    QRLimiterUnit second;
    second.configureCeiling(0.5f, 0.005f, 0.08f);
    ASSERT_TRUE(prepareUnit(second, 48000, 1));
    const Channels probed = renderThrough(second, {probe}, 256);
    // 480 frames is 10 ms at 48000, too short for an 80 ms release to bring the gain back near 1.
    const float early = probed[0][1000 + 239 + 480] / 0.01f;   // 10 ms after the peak
    const float late = probed[0][1000 + 239 + 24000] / 0.01f;  // 500 ms after
    EXPECT_LT(early, 0.95f);
    EXPECT_GT(late, 0.999f);
}

TEST(LimiterUnit, PeakOnOneChannelReducesBothEqually)
{
    QRLimiterUnit unit;
    unit.configureCeiling(0.5f, 0.005f, 0.08f);
    ASSERT_TRUE(prepareUnit(unit, 48000, 2));
    std::vector<float> left(4000, 0.2f);
    const std::vector<float> right(4000, 0.2f);
    left[1000] = 1.0f;
    const Channels out = renderThrough(unit, {left, right}, 512);
    // The gain is linked: the right channel's 0.2, delayed to frame 1239, is scaled by the same
    // 0.5 as the left peak, giving 0.1.
    EXPECT_NEAR(out[1][1239], 0.1f, 1e-6f);
    for (size_t i = 0; i < out[0].size(); ++i) {
        if (i != 1239) {
            // Every other frame has equal inputs on both channels and one shared gain, so the
            // outputs must match bit for bit.
            ASSERT_EQ(out[0][i], out[1][i]) << i;
        }
    }
}

TEST(LimiterUnit, ReadGainPutsOneBack)
{
    QRLimiterUnit unit;
    unit.configureCeiling(0.5f, 0.005f, 0.08f);
    ASSERT_TRUE(prepareUnit(unit, 48000, 1));
    std::vector<float> loud(2000, 1.0f);
    renderThrough(unit, {loud});
    EXPECT_LT(unit.readGain(), 0.51f);
    // Reading the gain resets it, so a second read with no rendering in between gives 1.
    EXPECT_EQ(unit.readGain(), 1.0f);
}

TEST(LimiterUnit, CeilingValidation)
{
    QRLimiterUnit unit;
    // Each value that is not finite leaves the parameter as it was; on a fresh unit that is 0.999,
    // 0.005 and 0.08.
    unit.configureCeiling(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity());
    EXPECT_EQ(unit.state().parameters.latest().ceiling, 0.999f);
    EXPECT_EQ(unit.state().parameters.latest().lookaheadSeconds, 0.005f);
    EXPECT_EQ(unit.state().parameters.latest().releaseSeconds, 0.08f);
    unit.configureCeiling(0.01f, 0.2f, 9);
    // The ceiling is held to the range 0.1 to 1, as 0.01 and 7 show.
    EXPECT_EQ(unit.state().parameters.latest().ceiling, 0.1f);
    EXPECT_EQ(unit.state().parameters.latest().lookaheadSeconds, 0.2f);  // clamped by the window, not here
    EXPECT_EQ(unit.state().parameters.latest().releaseSeconds, 9.0f);    // clamped at render time
    unit.configureCeiling(7, 0.005f, 0.08f);
    EXPECT_EQ(unit.state().parameters.latest().ceiling, 1.0f);
}

// The promise of a brick-wall limiter: whatever comes in, nothing above the ceiling comes out.
struct Torture {
    // Used as the name of each instantiated test.
    const char* name;
    // Builds the test signal for the given number of frames.
    std::vector<float> (*signal)(size_t frames);
};

std::vector<float> steps(size_t frames)
{
    std::vector<float> x(frames);
    // Stretches of 777 frames alternate between 0.05 and full scale, starting quiet, so each jump
    // to 1.0 hits a relaxed gain.
    for (size_t i = 0; i < frames; ++i) x[i] = (i / 777) % 2 ? 1.0f : 0.05f;
    return x;
}

std::vector<float> bursts(size_t frames)
{
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> noise(-8.0f, 8.0f);
    std::vector<float> x(frames, 0.0f);
    // A fixed seed makes the bursts repeatable: 300 frames of noise up to ±8 in every 4000, with
    // ±0.08 noise in between.
    for (size_t i = 0; i < frames; ++i) x[i] = (i % 4000) < 300 ? noise(generator) : 0.01f * noise(generator);
    return x;
}

std::vector<float> squares(size_t frames)
{
    std::vector<float> x(frames);
    // A full-scale square wave with a 48-frame period, starting at -1.
    for (size_t i = 0; i < frames; ++i) x[i] = (i / 24) % 2 ? 1.0f : -1.0f;
    return x;
}

std::vector<float> clicks(size_t frames)
{
    std::vector<float> x(frames, 0.0f);
    // A click on every 97th frame: 3.0, except every third click, frame 0 included, which is -1e6.
    for (size_t i = 0; i < frames; i += 97) x[i] = (i / 97) % 3 ? 3.0f : -1e6f;
    return x;
}

std::vector<float> hugeNoise(size_t frames)
{
    std::mt19937 generator(12);
    // Samples close to the largest finite float, to stress the gain arithmetic.
    std::uniform_real_distribution<float> noise(-3e38f, 3e38f);
    std::vector<float> x(frames);
    for (float& sample : x) sample = noise(generator);
    return x;
}

class LimiterCeiling : public ::testing::TestWithParam<Torture> {};

TEST_P(LimiterCeiling, NeverExceeded)
{
    const size_t frames = 24000;
    const std::vector<float> signal = GetParam().signal(frames);
    const std::vector<float> quiet = test::whiteNoise(0.05, frames, 13);
    // 5 ceilings x 5 releases x 3 lookaheads x 2 block sizes gives 150 renders per signal;
    // releases 0 and 100 and lookahead 0 lie outside the held ranges, and 0.05 is the longest
    // window.
    for (float ceiling : {0.1f, 0.5f, 0.891f, 0.999f, 1.0f}) {
        for (float release : {0.0f, 0.005f, 0.08f, 1.0f, 100.0f}) {
            for (float lookahead : {0.0f, 0.005f, 0.05f}) {
                for (uint32_t block : {7u, 4096u}) {
                    QRLimiterUnit unit;
                    unit.configureCeiling(ceiling, lookahead, release);
                    ASSERT_TRUE(prepareUnit(unit, 44100, 2));
                    // Quiet noise on the right channel checks that the linked gain still holds the
                    // loud left channel under the ceiling.
                    const Channels out = renderThrough(unit, {signal, quiet}, block);
                    ASSERT_LE(peakOf(out), ceiling) << "ceiling " << ceiling << " release " << release << " lookahead "
                                                    << lookahead << " block " << block;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, LimiterCeiling,
                         ::testing::Values(Torture{"Steps", steps}, Torture{"Bursts", bursts},
                                           Torture{"FullScaleSquares", squares}, Torture{"Clicks", clicks},
                                           Torture{"HugeNoise", hugeNoise}),
                         [](const auto& info) { return std::string(info.param.name); });

// A ceiling lowered while the sound runs: the frames already in the look-ahead were limited for
// the ceiling before and leave it without a hard clip (a click), held to that ceiling; every
// frame after them is held to the new one.
TEST(LimiterUnit, LoweredCeilingHoldsOnceTheLookAheadHasPassed)
{
    QRLimiterUnit unit;
    ASSERT_TRUE(prepareUnit(unit, 48000, 1));
    const std::vector<float> loud = squares(4800);
    // The first render fills the look-ahead line with squares limited to the default 0.999
    // ceiling.
    renderThrough(unit, {loud}, 480);
    unit.configureCeiling(0.2f, 0.005f, 0.08f);
    const Channels out = renderThrough(unit, {loud}, 480);
    // The frames already in the line when the ceiling changed: window minus one, 239 at 48000.
    const uint32_t inLine = unit.windowForSampleRate(48000) - 1;
    float earlier = 0, later = 0;
    for (size_t i = 0; i < out[0].size(); ++i) {
        float& peak = i < inLine ? earlier : later;
        peak = std::max(peak, std::fabs(out[0][i]));
    }
    EXPECT_LE(earlier, 0.999f);
    EXPECT_GT(earlier, 0.2f);  // not clipped to the new ceiling
    EXPECT_LE(later, 0.2f);
}

}  // namespace
}  // namespace quorel
