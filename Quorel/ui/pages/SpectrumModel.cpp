/*
 * Keeps two lists of smoothed band levels in dB, input and output, one entry per
 * DSPSettings::frequencies, both starting at the floor. start and stop set the started flag and
 * the spectrum request, then call follow, which also runs on the system's activeChanged and
 * graphStoppedChanged and creates or deletes the poll timer. Each tick reads the system's
 * spectrum, passes both lists through smooth and emits changed. live_ is shared by tick, follow
 * and setLive, and it also decides whether a stopped graph may end the poll.
 */
#include "SpectrumModel.h"

#include "DSPSettings.h"
#include "SystemModel.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorel {

SpectrumModel::SpectrumModel(QObject* parent)
    : QObject(parent), input_(DSPSettings::frequencies.size(), floorDB),
      output_(DSPSettings::frequencies.size(), floorDB)
{
}

void SpectrumModel::start(SystemModel* system)
{
    // Only a different system changes the connections; calling start again with the same one just
    // renews the request and the poll.
    if (system_.data() != system) {
        // The previous system loses the request and every connection to this model before the
        // pointer moves on.
        if (system_) system_->setSpectrumWanted(false);
        if (system_) disconnect(system_.data(), nullptr, this, nullptr);
        system_ = system;
        if (system) {
            connect(system, &SystemModel::activeChanged, this, &SpectrumModel::follow);
            connect(system, &SystemModel::graphStoppedChanged, this, &SpectrumModel::follow);
        }
    }
    started_ = true;
    if (system) system->setSpectrumWanted(true);
    follow();
}

void SpectrumModel::stop()
{
    started_ = false;
    if (system_) system_->setSpectrumWanted(false);
    follow();
}

SpectrumModel::~SpectrumModel()
{
    if (started_ && system_) system_->setSpectrumWanted(false);
}

void SpectrumModel::follow()
{
    const bool on = started_ && system_ && system_->isActive();
    // A stopped graph brings no new reading: nothing moves once the shown levels rest.
    const bool poll = on && !(system_->graphStopped() && live_ && atFloor());
    if (poll && !timer_) {
        timer_ = new QTimer(this);
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setInterval(intervalMS);
        connect(timer_, &QTimer::timeout, this, &SpectrumModel::tick);
        timer_->start();
    } else if (!poll && timer_) {
        timer_->stop();
        timer_->deleteLater();
        timer_ = nullptr;
    }
    // Ending the poll for a stopped graph at rest leaves live_ set; only losing the start, the
    // system or processing turns it off.
    if (!on) setLive(false);
}

bool SpectrumModel::atFloor() const
{
    const auto rests = [](const std::vector<float>& levels) {
        return std::all_of(levels.begin(), levels.end(), [](float level) { return level <= floorDB; });
    };
    return rests(input_) && rests(output_);
}

void SpectrumModel::tick()
{
    SystemModel* system = system_.data();
    if (system && system->isActive()) {
        const std::optional<SpectrumReading> reading = system->spectrum();
        if (reading && reading->available) {
            std::vector<float> input = smooth(input_, reading->input);
            std::vector<float> output = smooth(output_, reading->output);
            // The first reading after being not live counts as a change even with equal levels, so
            // views learn that live_ turned on.
            const bool moved = !live_ || input != input_ || output != output_;
            input_ = std::move(input);
            output_ = std::move(output);
            live_ = true;
            if (moved) emit changed();
            if (system->graphStopped()) follow();  // rests once every band is down
            return;
        }
    }
    // No system, processing off, no reading or an unavailable one: live_ turns off, and the levels
    // keep their last values.
    setLive(false);
}

void SpectrumModel::setLive(bool live)
{
    if (live_ == live) return;
    live_ = live;
    emit changed();
}

float SpectrumModel::decibels(float level)
{
    // The negated comparison also catches NaN, which fails every comparison.
    if (!(level > 0) || !std::isfinite(level)) return floorDB;
    // For example, 0.5 gives 20·log10(0.5) ≈ -6.02 dB, and 1e-7 gives -140, which is raised to
    // -120.
    return std::max(20 * std::log10(level), floorDB);
}

std::vector<float> SpectrumModel::smooth(const std::vector<float>& previous, const std::vector<float>& levels)
{
    const size_t count = std::min(previous.size(), levels.size());
    std::vector<float> result(count);
    // A louder band jumps to its new value, and a quieter one falls by at most fallPerTick: a
    // previous -10 with a new -40 gives -11.3. A reading with fewer bands shrinks the list to its
    // size.
    for (size_t i = 0; i < count; ++i) result[i] = std::max(decibels(levels[i]), previous[i] - fallPerTick);
    return result;
}

}  // namespace quorel
