/*
 * Mixes the connected input buses of an audio graph into one output block. The setters clean the
 * volumes and publish them. The render thread acquires them at the start of each block, so one
 * update reaches every bus at the same frame. allocate() must run before render(): it rejects
 * inputs with an unusable format, seeds the input ramps and sizes the per-frame gain and scratch
 * buffers to maximumFrames. render() pulls the first connected bus straight into the output, adds
 * each later bus (remapped through scratch when the channel layouts differ), and then applies the
 * output volume.
 */
#include "MixerNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorel {

void MixerNode::setOutputVolume(float volume)
{
    // A non-finite value is ignored and the previous volume stays. A negative value becomes 0.
    // There is no upper bound.
    if (std::isfinite(volume)) volume_.publish(std::max(volume, 0.0f));
}

void MixerNode::setInputVolumes(const InputVolumes& volumes)
{
    // Starts at zero so that no slot is left unset. Each slot is clamped to 0...16: for example 20
    // becomes 16 and -1 becomes 0, and NaN or infinity becomes 0.
    InputVolumes clean{};
    for (size_t bus = 0; bus < weighedBuses; ++bus)
        clean[bus] = std::isfinite(volumes[bus]) ? std::clamp(volumes[bus], 0.0f, 16.0f) : 0.0f;
    inputVolumes_.publish(clean);
}

UnitError MixerNode::allocate(uint32_t maximumFrames)
{
    const AudioFormat& out = outputFormat();
    // Only connected buses are checked. Any one with a non-standard format or a different sample
    // rate fails the whole allocation before the base class allocates anything.
    for (const Connection& c : inputs())
        if (c.source && (!c.format.isStandard() || c.format.sampleRate != out.sampleRate))
            return UnitError::osStatus(status::formatNotSupported);
    if (UnitError e = AudioNode::allocate(maximumFrames)) return e;
    // The ramp takes 20 ms: 48000 Hz gives 960 frames. The floor of 1 keeps a ramp defined at any
    // rate.
    rampFrames_ = std::max(1u, uint32_t(out.sampleRate * 0.02));
    // Acquired here so that volumes set before preparing are in use. jump() then starts each bus
    // at its volume without a ramp.
    inputVolumes_.acquire();
    for (size_t bus = 0; bus < weighedBuses; ++bus) ramps_[bus].jump(inputVolumes_.current()[bus]);
    // rampVolume writes one gain per frame here, so a block may not exceed maximumFrames.
    gains_.assign(maximumFrames, 0.0f);
    scratch_.assign(size_t(out.channelCount) * maximumFrames, 0.0f);
    scratchList_.numberBuffers = out.channelCount;
    for (uint32_t c = 0; c < out.channelCount; ++c) {
        scratchList_.buffers[c].numberChannels = 1;
        // A planar block: one mono buffer per output channel, each maximumFrames long.
        scratchList_.buffers[c].data = scratch_.data() + size_t(c) * maximumFrames;
    }
    return {};
}

bool MixerNode::rampVolume(uint32_t bus, uint32_t frames, float& gain) noexcept
{
    // Buses beyond the weighed ones always play at unity gain and never ramp.
    if (bus >= weighedBuses) {
        gain = 1;
        return false;
    }
    GainRamp& ramp = ramps_[bus];
    ramp.aim(inputVolumes_.current()[bus], rampFrames_);
    gain = ramp.current;
    // The gain read before advance() is the ramp's value at the start of the block, and it is used
    // only when no ramp is running.
    return ramp.advance(gains_.data(), frames);
}

Status MixerNode::render(uint32_t frames, const AudioTimeStamp& timestamp, AudioBufferList& output) noexcept
{
    // Taken once per block, so both weighed buses start moving in the same frame.
    inputVolumes_.acquire();
    bool first = true;
    for (uint32_t bus = 0; bus < inputs().size(); ++bus) {
        if (!inputs()[bus].source) continue;
        float gain = 1;
        // The ramp advances even for a bus whose addition is skipped below, so it stays in step
        // with the frames.
        const bool ramping = rampVolume(bus, frames, gain);
        if (first) {
            // The first connected bus renders into the output itself, which avoids a copy and a
            // clear. Later buses are added on top of it.
            if (const Status s = pullInputInPlace(bus, frames, timestamp, output)) return s;
            first = false;
            for (uint32_t c = 0; c < output.numberBuffers; ++c) {
                float* dst = output.buffers[c].samples();
                if (ramping)
                    for (uint32_t i = 0; i < frames; ++i) dst[i] *= gains_[i];
                else if (gain != 1)
                    for (uint32_t i = 0; i < frames; ++i) dst[i] *= gain;
            }
            continue;
        }
        const AudioBufferList* in = nullptr;
        if (const Status s = pullInput(bus, frames, timestamp, in)) return s;
        // Added straight from the source where the channels agree, else mapped first.
        bool direct = in->numberBuffers == output.numberBuffers;
        // A direct add also needs every source buffer to have data.
        for (uint32_t c = 0; direct && c < in->numberBuffers; ++c) direct = in->buffers[c].data != nullptr;
        if (!direct) {
            copyChannels(*in, scratchList_, frames);
            in = &scratchList_;
        }
        // The bus has already been pulled, so its source keeps rendering. Only the addition of a
        // silent bus is skipped.
        if (!ramping && gain == 0) continue;
        for (uint32_t c = 0; c < output.numberBuffers; ++c) {
            float* dst = output.buffers[c].samples();
            const float* src = in->buffers[c].samples();
            if (ramping)
                for (uint32_t i = 0; i < frames; ++i) dst[i] += src[i] * gains_[i];
            else if (gain != 1)
                for (uint32_t i = 0; i < frames; ++i) dst[i] += src[i] * gain;
            else
                for (uint32_t i = 0; i < frames; ++i) dst[i] += src[i];
        }
    }
    // With no connected input, the output is silence.
    if (first)
        for (uint32_t c = 0; c < output.numberBuffers; ++c)
            std::memset(output.buffers[c].samples(), 0, size_t(frames) * sizeof(float));
    // The output volume is constant over a block; it has no ramp.
    volume_.acquire();
    const float volume = volume_.current();
    if (volume != 1)
        for (uint32_t c = 0; c < output.numberBuffers; ++c) {
            float* dst = output.buffers[c].samples();
            for (uint32_t i = 0; i < frames; ++i) dst[i] *= volume;
        }
    return status::ok;
}

}  // namespace quorel
