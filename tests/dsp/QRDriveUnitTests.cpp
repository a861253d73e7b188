/*
 * Tests a drive unit that oversamples by a factor chosen from the sample rate, shapes the signal
 * with a DriveCurve held under a ceiling, and reports its largest driven magnitude. A unit is
 * prepared with prepareUnit, configured with configureAmount(amount, ceiling), and rendered either
 * in whole signals through renderThrough or one block at a time through renderOnce with explicit
 * flags. The tests cover the factor and latency at each rate, parameter clamping, the 20 ms ramp
 * between amounts, the handling of input that is not finite, reset, registration, and both
 * allocation-free rendering and failed allocation.
 */
#include "AllocationCounter.h"
#include "AudioComponentRegistry.h"
#include "QRDriveUnit.h"
#include "QREffects.h"
#include "RenderHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorel {
namespace {

using test::Channels;

// Values that are not finite, used both as input samples and as parameters.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

TEST(QRDriveUnit, StartsWithItsInitialParameters)
{
    QRDriveUnit unit;
    EXPECT_EQ(unit.state().parameters.latest().amount, 0.0f);
    EXPECT_EQ(unit.state().parameters.latest().ceiling, 0.999f);
    EXPECT_EQ(unit.state().activity.load(), 0.0f);
    // A unit reports the same description that registration returns.
    EXPECT_EQ(unit.componentDescription(), QRRegisterDriveUnit());
}

TEST(QRDriveUnit, OversamplingFactorAndLatencyFollowTheRate)
{
    const struct {
        double rate;
        uint32_t factor;
        double frames;
    } cases[] = {{44100, 4, 32}, {48000, 4, 32}, {88200, 2, 64}, {96000, 2, 64}, {176400, 1, 0}, {192000, 1, 0}};
    for (const auto& c : cases) {
        QRDriveUnit unit;
        ASSERT_TRUE(test::prepareUnit(unit, c.rate, 2));
        EXPECT_EQ(unit.state().factor, c.factor) << c.rate;
        EXPECT_EQ(unit.state().taps, c.factor > 1 ? 129u : 1u);
        EXPECT_NEAR(unit.latency() * c.rate, c.frames, 1e-9) << c.rate;
    }
    QRDriveUnit unit;
    // 32 frames at 48000 is 0.000667 s.
    EXPECT_NEAR(unit.latency(), 0.000667, 1e-6);  // the buses start at 48000 Hz
}

TEST(QRDriveUnit, ConfigureClampsAndIgnoresValuesThatAreNotFinite)
{
    QRDriveUnit unit;
    unit.configureAmount(0.5f, 0.05f);
    EXPECT_EQ(unit.state().parameters.latest().amount, 0.5f);
    // The ceiling is held to the range 0.1 to 1, the amount to 0 to 1.
    EXPECT_EQ(unit.state().parameters.latest().ceiling, 0.1f);
    unit.configureAmount(3, 7);
    EXPECT_EQ(unit.state().parameters.latest().amount, 1.0f);
    EXPECT_EQ(unit.state().parameters.latest().ceiling, 1.0f);
    unit.configureAmount(-1, 0.5f);
    EXPECT_EQ(unit.state().parameters.latest().amount, 0.0f);
    unit.configureAmount(notANumber, infinity);
    // Values that are not finite are ignored one argument at a time: the amount stays at its
    // clamped 0 and the ceiling stays at 0.5.
    EXPECT_EQ(unit.state().parameters.latest().amount, 0.0f);
    EXPECT_EQ(unit.state().parameters.latest().ceiling, 0.5f);
    unit.configureAmount(0.25f, notANumber);
    EXPECT_EQ(unit.state().parameters.latest().amount, 0.25f);
    // A ceiling that is not finite alone is ignored while the finite amount still takes effect.
    EXPECT_EQ(unit.state().parameters.latest().ceiling, 0.5f);
}

TEST(QRDriveUnit, ActivityReportsTheLargestDrivenMagnitudeOnce)
{
    QRDriveUnit unit;
    ASSERT_TRUE(test::prepareUnit(unit, 48000, 2));
    unit.configureAmount(1, 1);
    const auto tone = test::sine(1000, 1.0, 48000, 4800);
    test::renderThrough(unit, {tone, tone});
    // 10^(6/20) times the oversampled peak (the interpolation may round the peak by a hair).
    EXPECT_NEAR(unit.readActivity(), 1.995f, 0.01f);
    // Reading the activity clears it, so an immediate second read gives 0.
    EXPECT_EQ(unit.readActivity(), 0.0f);

    const Channels silence(2, std::vector<float>(1024, 0.0f));
    test::renderThrough(unit, silence);  // carries the filters' tail of the tone
    // This read discards the tone's tail that the first silent render carried out of the filters,
    // so the next render starts from true silence.
    unit.readActivity();
    test::renderThrough(unit, silence);
    EXPECT_EQ(unit.readActivity(), 0.0f);
}

TEST(QRDriveUnit, AmountZeroIsTheBandLimitedInputDelayed)
{
    QRDriveUnit unit;
    ASSERT_TRUE(test::prepareUnit(unit, 48000, 1));
    const auto tone = test::sine(440, 0.8, 48000, 4096);
    const Channels out = test::renderThrough(unit, {tone}, 300);
    // Amount 0 passes the tone through the oversampling filters only: it equals the input 32
    // frames later, within 1e-3.
    for (size_t i = 32; i < tone.size(); ++i) ASSERT_NEAR(out[0][i], tone[i - 32], 1e-3) << i;
    // With amount 0 there is no driven magnitude to report.
    EXPECT_EQ(unit.readActivity(), 0.0f);
}

// Drive switched on or off under a deep tone: the output moves to its new level without a
// sample-to-sample step larger than the tone's own, at 44.1 and 48 kHz.
TEST(QRDriveUnit, SwitchingOnOrOffAddsNoStepToADeepTone)
{
    for (const double rate : {44100.0, 48000.0}) {
        for (const auto& [from, to] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f}}) {
            QRDriveUnit unit;
            ASSERT_TRUE(test::prepareUnit(unit, rate, 1));
            unit.configureAmount(from, 1);
            const auto tone = test::sine(60, 0.25, rate, size_t(rate));
            // The change point is rounded down to a multiple of the 1024-frame block so that it
            // falls on a block boundary: at 48000, 24000 becomes 23552; a tenth is 4800 frames.
            const size_t at = size_t(rate / 2) / 1024 * 1024, tenth = size_t(rate / 10);
            std::vector<float> out = test::renderThrough(unit, {{tone.begin(), tone.begin() + long(at)}}, 1024)[0];
            unit.configureAmount(to, 1);
            const auto rest = test::renderThrough(unit, {{tone.begin() + long(at), tone.end()}}, 1024)[0];
            out.insert(out.end(), rest.begin(), rest.end());
            const auto largestStep = [&](size_t begin, size_t end) {
                float largest = 0;
                for (size_t i = begin; i < end; ++i) largest = std::max(largest, std::fabs(out[i] - out[i - 1]));
                return largest;
            };
            // The tone's own largest step, measured over the last tenth of a second before the
            // change and the last tenth of the whole render, when the output is steady.
            const float own = std::max(largestStep(at - tenth, at), largestStep(out.size() - tenth, out.size()));
            // After the change, no step may exceed the tone's own by more than 5%.
            EXPECT_LT(largestStep(at, out.size()), 1.05f * own) << rate << " " << from << " -> " << to;
        }
    }
}

// A change of the amount takes 20 ms at any rate: a tone below the knee, driven from amount 0
// to 1 (+6 dB), is about half way in dB 10 ms after the change and there 25 ms after it.
TEST(QRDriveUnit, AChangeTakesTwentyMillisecondsAtEveryRate)
{
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        QRDriveUnit unit;
        ASSERT_TRUE(test::prepareUnit(unit, rate, 1));
        // At amplitude 0.05 the tone stays below the knee, so the drive acts as a clean +6 dB gain
        // and the ramp can be read as a level.
        const auto tone = test::sine(1000, 0.05f, rate, size_t(rate / 2));
        // A quarter second rounded down to whole 1024-frame blocks: 11264 frames at 48000.
        const size_t at = size_t(rate / 4) / 1024 * 1024;
        std::vector<float> out = test::renderThrough(unit, {{tone.begin(), tone.begin() + long(at)}}, 1024)[0];
        unit.configureAmount(1, 1);
        const auto rest = test::renderThrough(unit, {{tone.begin() + long(at), tone.end()}}, 1024)[0];
        out.insert(out.end(), rest.begin(), rest.end());
        // The gain in dB over the millisecond from `ms` after the change (and the filters' delay).
        const auto gainDB = [&](double ms) {
            // Counting starts after the filters' delay as well, so the measurement lines up with
            // the change as it leaves the unit.
            const auto from = at + size_t(ms * rate / 1000) + unit.latency() * rate;
            float peak = 0;
            for (size_t i = size_t(from); i < size_t(from + rate / 1000); ++i) peak = std::max(peak, std::fabs(out[i]));
            return 20 * std::log10(peak / 0.05f);
        };
        EXPECT_GT(gainDB(9.5), 2.0) << rate;
        EXPECT_LT(gainDB(9.5), 4.0) << rate;
        // 25 ms is past the 20 ms ramp, so the full 6 dB must be there.
        EXPECT_NEAR(gainDB(25), 6.0, 0.05) << rate;
    }
}

TEST(QRDriveUnit, ShapedOutputStaysNearTheCeiling)
{
    QRDriveUnit unit;
    ASSERT_TRUE(test::prepareUnit(unit, 48000, 2));
    const float ceiling = 0.5f;
    unit.configureAmount(1, ceiling);
    // At 4.0 amplitude the tone drives the curve deep into its flat region.
    const auto tone = test::sine(100, 4.0, 48000, 9600);  // 12 dB over full scale
    const Channels out = test::renderThrough(unit, {tone, tone});
    float peak = 0;
    for (float s : out[0]) peak = std::max(peak, std::fabs(s));
    // The curve stays below the ceiling; the decimation filter's ringing adds a little.
    EXPECT_LT(peak, ceiling * 1.1f);
    // The peak must also come close to the ceiling, not merely stay under it.
    EXPECT_GT(peak, ceiling * 0.95f);
}

TEST(QRDriveUnit, WithoutOversamplingTheCurveAloneShapesTheSignal)
{
    QRDriveUnit unit;
    ASSERT_TRUE(test::prepareUnit(unit, 192000, 2));
    // At 192000 the factor is 1, so there are no filters and no latency.
    ASSERT_EQ(unit.latency(), 0.0);
    unit.configureAmount(1, 0.7f);
    const auto noise = test::whiteNoise(3.0, 4096, 13);
    const Channels out = test::renderThrough(unit, {noise, noise}, 333);
    const DriveCurve curve = DriveCurve::make(1, 0.7f);
    for (size_t i = 0; i < noise.size(); ++i) {
        // Each output sample is exactly the curve applied to the matching input, even with odd
        // 333-frame blocks.
        ASSERT_NEAR(out[0][i], curve.shapeSample(noise[i]), 1e-6) << i;
        // Noise up to amplitude 3 never passes the 0.7 ceiling.
        ASSERT_LE(std::fabs(out[0][i]), 0.7f);
    }
}

TEST(QRDriveUnit, NotFiniteInputIsRenderedAsSilence)
{
    QRDriveUnit unit;
    ASSERT_TRUE(test::prepareUnit(unit, 48000, 2));
    unit.configureAmount(1, 1);
    std::vector<float> left(256, 0.0f), right(256, 0.0f);
    left[10] = notANumber;
    right[20] = infinity;
    right[21] = -infinity;
    const float* in[2] = {left.data(), right.data()};
    // The outputs are filled with 1 first, so every 0 read back must have been written by the
    // render.
    std::vector<float> outLeft(256, 1.0f), outRight(256, 1.0f);
    float* out[2] = {outLeft.data(), outRight.data()};
    RenderActionFlags flags = renderFlags::outputIsSilence;
    ASSERT_EQ(test::renderOnce(unit, in, out, 2, 256, flags), status::ok);
    for (size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(outLeft[i], 0.0f);
        ASSERT_EQ(outRight[i], 0.0f);
    }
    // Silent output keeps the outputIsSilence flag the caller passed in.
    EXPECT_EQ(flags & renderFlags::outputIsSilence, renderFlags::outputIsSilence);
}

TEST(QRDriveUnit, ResetClearsHistoriesAndActivityButKeepsParameters)
{
    QRDriveUnit unit;
    ASSERT_TRUE(test::prepareUnit(unit, 48000, 1));
    unit.configureAmount(0.7f, 0.8f);
    const auto tone = test::sine(200, 1.0, 48000, 1000);
    test::renderThrough(unit, {tone});
    unit.reset();
    EXPECT_EQ(unit.state().activity.load(), 0.0f);
    EXPECT_EQ(unit.state().parameters.latest().amount, 0.7f);
    EXPECT_EQ(unit.state().parameters.latest().ceiling, 0.8f);
    const Channels out = test::renderThrough(unit, {std::vector<float>(256, 0.0f)});
    // Exact zeros after reset show that no filter history survived it.
    for (float s : out[0]) ASSERT_EQ(s, 0.0f);
}

TEST(QRDriveUnit, RegistersOnceAndInstantiatesByDescription)
{
    const AudioComponentDescription first = QRRegisterDriveUnit();
    const AudioComponentDescription second = QRRegisterDriveUnit();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.componentType, fourCharCode("aufx"));
    EXPECT_EQ(first.componentSubType, fourCharCode("qrdr"));
    // The manufacturer code is checked along with the effect type and the subtype.
    EXPECT_EQ(first.componentManufacturer, fourCharCode("Qorl"));
    const auto info = AudioComponentRegistry::shared().find(first);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "Quorel: Drive");
    EXPECT_EQ(info->version, 1u);
    // The registry builds the unit from the description alone, and the result must be a
    // QRDriveUnit.
    auto unit = AudioComponentRegistry::shared().instantiate(first);
    EXPECT_TRUE(dynamic_cast<QRDriveUnit*>(unit.get()));
}

TEST(QRDriveUnit, RenderAllocatesNothing)
{
    QRDriveUnit unit;
    ASSERT_TRUE(test::prepareUnit(unit, 48000, 2));
    unit.configureAmount(1, 0.9f);
    const auto loud = test::whiteNoise(1.0, 4096, 3);
    const float* in[2] = {loud.data(), loud.data()};
    std::vector<float> left(4096), right(4096);
    float* out[2] = {left.data(), right.data()};
    RenderActionFlags flags = 0;
    // The counter sees every allocation made while it is in scope, covering renders of several
    // sizes, a parameter change and an activity read.
    test::AllocationCounter counter;
    for (uint32_t frames : {4096u, 128u, 1u, 511u})
        ASSERT_EQ(test::renderOnce(unit, in, out, 2, frames, flags), status::ok);
    unit.configureAmount(0.3f, 0.5f);
    ASSERT_EQ(test::renderOnce(unit, in, out, 2, 512, flags), status::ok);
    unit.readActivity();
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST(QRDriveUnit, OutOfMemoryFailsTheAllocationCleanly)
{
    // Fail the first, second, ... allocation in turn: scratch buffers, then each channel's blocks.
    for (uint64_t allowed = 0; allowed < 4; ++allowed) {
        QRDriveUnit unit;
        UnitError error;
        {
            // The failure applies only inside this scope, so the prepareUnit call below allocates
            // normally.
            test::AllocationFailure failure(allowed);
            error = unit.allocateRenderResources();
        }
        if (allowed < 3) {
            EXPECT_EQ(error, UnitError::outOfMemory()) << allowed;
            // A failed allocation leaves neither channel's oversampler allocated.
            EXPECT_FALSE(unit.state().oversampler[0].allocated());
            EXPECT_FALSE(unit.state().oversampler[1].allocated());
        }
        // Whatever failed before, a full preparation afterwards must succeed and the unit must
        // render a tone with its normal +6 dB activity.
        ASSERT_TRUE(test::prepareUnit(unit, 48000, 2));
        unit.configureAmount(1, 1);
        const auto tone = test::sine(1000, 1.0, 48000, 1024);
        test::renderThrough(unit, {tone, tone});
        EXPECT_GT(unit.readActivity(), 1.9f);
    }
}

}  // namespace
}  // namespace quorel
