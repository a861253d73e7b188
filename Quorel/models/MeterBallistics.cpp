/*
 * Moves the published meters one refresh at a time. Each level keeps the higher of the new reading
 * and the shown value less its fall, and the limiter keeps the lower of its reading and the shown
 * value plus its recovery. Repeated silence steps end where atRest holds.
 */
#include "MeterBallistics.h"

#include <algorithm>

namespace quorel {

namespace {

constexpr float peakFall = 3;              // dB a step
constexpr float reductionRecovery = 1.5f;  // dB a step
constexpr float activityFall = 0.15f;      // a step

}  // namespace

MeterBallistics::Meters MeterBallistics::step(const Meters& shown, float inputPeakDB, const MeterReading& reading)
{
    Meters next;
    next.inputDB = std::max(inputPeakDB, shown.inputDB - peakFall);
    next.outputDB = std::max(reading.outputPeakDB, shown.outputDB - peakFall);
    // The reduction is negative, so rising means recovery. For example, shown -6 dB with a reading
    // of 0 gives min(0, -4.5) = -4.5, and it reaches 0 after four steps.
    next.limiterDB = std::min(reading.limiterReductionDB, shown.limiterDB + reductionRecovery);
    next.levelerLoudness = reading.levelerLoudnessLUFS;
    next.levelerGain = reading.levelerGainDB;
    next.levelerMeasuring = reading.levelerMeasuring;
    next.driveActivity = std::max(reading.driveActivity, shown.driveActivity - activityFall);
    return next;
}

MeterBallistics::Meters MeterBallistics::silence(const Meters& shown)
{
    // Value-initialized, so the limiter reduction and the drive activity read 0 and the leveler is
    // not measuring.
    MeterReading quiet{};
    quiet.outputPeakDB = -120;
    quiet.levelerLoudnessLUFS = shown.levelerLoudness;
    quiet.levelerGainDB = shown.levelerGain;
    return step(shown, -120, quiet);
}

bool MeterBallistics::atRest(const Meters& meters)
{
    return meters.inputDB == -120 && meters.outputDB == -120 && meters.limiterDB == 0 && !meters.levelerMeasuring
           && meters.driveActivity == 0;
}

}  // namespace quorel
