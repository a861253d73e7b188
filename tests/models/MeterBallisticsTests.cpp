#include "MeterBallistics.h"

#include <gtest/gtest.h>

using namespace quorel;
using Meters = MeterBallistics::Meters;

namespace {

MeterReading reading(float outputDB, float reductionDB, float activity)
{
    MeterReading r{};
    r.outputPeakDB = outputDB;
    r.limiterReductionDB = reductionDB;
    r.levelerLoudnessLUFS = -20;
    r.levelerGainDB = 2.5f;
    r.levelerMeasuring = true;
    r.driveActivity = activity;
    return r;
}

// The levels of `meters`: what comes in and out, the limiter's reduction and the drive's activity.
void expectLevels(const Meters& meters, float inputDB, float outputDB, float limiterDB, float driveActivity)
{
    EXPECT_EQ(meters.inputDB, inputDB);
    EXPECT_EQ(meters.outputDB, outputDB);
    EXPECT_EQ(meters.limiterDB, limiterDB);
    EXPECT_FLOAT_EQ(meters.driveActivity, driveActivity);
}

}  // namespace

TEST(MeterBallistics, LevelsRiseAtOnce)
{
    const Meters next = MeterBallistics::step(Meters(), -6, reading(-3, -4, 0.8f));
    expectLevels(next, -6, -3, -4, 0.8f);
    EXPECT_EQ(next.levelerLoudness, -20);
    EXPECT_EQ(next.levelerGain, 2.5f);
    EXPECT_TRUE(next.levelerMeasuring);
}

TEST(MeterBallistics, LevelsFallAtMostOneStepARefresh)
{
    Meters shown{-6, -3, -4, -20, 2.5f, true, 0.8f};
    expectLevels(MeterBallistics::step(shown, -120, reading(-120, 0, 0)), -9, -6, -2.5f, 0.65f);
    // A small fall is taken whole.
    expectLevels(MeterBallistics::step(shown, -7, reading(-4, -3.5f, 0.75f)), -7, -4, -3.5f, 0.75f);
}

// No sound comes (the graph stopped, or processing waits for audio): the levels fall step by step
// as on silence until they rest; the leveler's figures stay as last shown.
TEST(MeterBallistics, SilenceLetsTheLevelsFallToRestAndKeepsTheLevelersFigures)
{
    const Meters shown{-6, -3, -4, -20, 2.5f, true, 0.8f};
    EXPECT_FALSE(MeterBallistics::atRest(shown));
    Meters falling = MeterBallistics::silence(shown);
    expectLevels(falling, -9, -6, -2.5f, 0.65f);
    EXPECT_EQ(falling.levelerLoudness, -20);
    EXPECT_EQ(falling.levelerGain, 2.5f);
    EXPECT_FALSE(falling.levelerMeasuring);
    EXPECT_FALSE(MeterBallistics::atRest(falling));
    int steps = 1;
    while (!MeterBallistics::atRest(falling) && steps < 100) {
        falling = MeterBallistics::silence(falling);
        ++steps;
    }
    // The output, the loudest level, takes (120 - 3) / 3 steps.
    EXPECT_EQ(steps, 39);
    EXPECT_EQ(falling, (Meters{-120, -120, 0, -20, 2.5f, false, 0}));
    EXPECT_EQ(MeterBallistics::silence(falling), falling);

    EXPECT_TRUE(MeterBallistics::atRest(Meters()));
    Meters measuring;
    measuring.levelerMeasuring = true;
    EXPECT_FALSE(MeterBallistics::atRest(measuring));
    Meters active;
    active.driveActivity = 0.01f;
    EXPECT_FALSE(MeterBallistics::atRest(active));
}
