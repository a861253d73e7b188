/*
 * Implements the test chain. ChainReadings guards the meter, the spectrum and the spectrum-wanted
 * flag with one mutex, so the test's thread and the engine's threads swap them whole, while probe
 * fields and renderedPeak are touched directly. The factory's closure holds one shared
 * ChainReadings, so every chain built across engine starts records into and reports from the same
 * object. render scales the input by dry plus wet and stores the output peak, which meter folds
 * into the test-set reading.
 */
#include "FakeChain.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quorel::test {

void ChainReadings::setMeter(const MeterReading& reading)
{
    std::lock_guard lock(mutex_);
    meter_ = reading;
}

MeterReading ChainReadings::meter()
{
    std::lock_guard lock(mutex_);
    return meter_;
}

void ChainReadings::setSpectrum(SpectrumReading reading)
{
    std::lock_guard lock(mutex_);
    spectrum_ = std::move(reading);
}

SpectrumReading ChainReadings::spectrum()
{
    std::lock_guard lock(mutex_);
    return spectrum_;
}

void ChainReadings::setSpectrumWanted(bool wanted)
{
    std::lock_guard lock(mutex_);
    spectrumWanted_ = wanted;
}

bool ChainReadings::spectrumWanted()
{
    std::lock_guard lock(mutex_);
    return spectrumWanted_;
}

FakeChain::FakeChain(std::shared_ptr<ChainReadings> readings, InputBlock input)
    : readings_(std::move(readings)), input_(std::move(input))
{
}

EngineChain::Factory FakeChain::factory(std::shared_ptr<ChainReadings> readings)
{
    return [readings](uint32_t channels, double sampleRate, InputBlock input) {
        readings->probe.channels = channels;
        readings->probe.sampleRate = sampleRate;
        return std::make_unique<FakeChain>(readings, std::move(input));
    };
}

void FakeChain::apply(const DSPSettings& settings)
{
    ChainProbe& probe = readings_->probe;
    // Throws before counting, so a failed apply leaves applies and lastBoost as they were.
    if (probe.failApply) throw std::runtime_error("apply failed");
    ++probe.applies;
    probe.lastBoost = settings.boostDB;
}

void FakeChain::setPathGains(float dry, float wet)
{
    readings_->probe.dry = dry;
    readings_->probe.wet = wet;
}

void FakeChain::prepare()
{
    if (readings_->probe.failPrepare) throw std::runtime_error("prepare failed");
    readings_->probe.audibleWhenPrepared = readings_->probe.audible;
}

Status FakeChain::render(uint32_t frames, AudioBufferList& output)
{
    const AudioBufferList* input = input_ ? input_(frames) : nullptr;
    if (!input) return status::noConnection;
    // The gains add: with dry 0.5 and wet 0.25, an input sample of 0.4 renders as 0.3. Before any
    // setPathGains both are -1, giving a gain of -2.
    const float gain = readings_->probe.dry + readings_->probe.wet;
    float peak = 0;
    for (uint32_t c = 0; c < output.numberBuffers; ++c)
        if (float* samples = output.buffers[c].samples()) {
            // Output channels beyond the input's buffers reuse its last buffer, so a mono input
            // feeds every output channel.
            const float* from = input->buffers[std::min(c, input->numberBuffers - 1)].samples();
            std::transform(from, from + frames, samples, [gain](float x) { return x * gain; });
            for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::abs(samples[i]));
        }
    readings_->renderedPeak.store(peak);
    return status::ok;
}

MeterReading FakeChain::meter()
{
    MeterReading reading = readings_->meter();
    // Only mixPeakDB comes from rendering; every other field is what the test last passed to
    // setMeter.
    reading.mixPeakDB = DSPSettings::decibels(readings_->renderedPeak.load());
    return reading;
}

}  // namespace quorel::test
