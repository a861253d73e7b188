#pragma once

#include "AudioNode.h"
#include "GainRamp.h"
#include "PublishedBlock.h"

#include <array>

namespace quorel {

// Sums every connected input bus into its output format, each of the first buses weighed by its
// input volume, and scales by the output volume. A mono input reaches every output channel at
// unity gain; inputs must share the output's sample rate (no rate conversion).
class MixerNode : public AudioNode {
public:
    static constexpr size_t weighedBuses = 2;
    using InputVolumes = std::array<float, weighedBuses>;

    MixerNode() = default;

    // Owner's thread; taken by the render thread at its next call.
    void setOutputVolume(float volume);
    float outputVolume() const { return volume_.latest(); }
    // Owner's thread: the volumes of the first buses (0...16; not finite -> 0), taken together
    // by the render thread at its next call, so that they all start moving in the same frame;
    // each is reached over a 20 ms ramp from where it is. Set before the engine prepares, the
    // buses start there without a ramp.
    void setInputVolumes(const InputVolumes& volumes);
    const InputVolumes& inputVolumes() const { return inputVolumes_.latest(); }

protected:
    UnitError allocate(uint32_t maximumFrames) override;
    Status render(uint32_t frames, const AudioTimeStamp& timestamp, AudioBufferList& output) noexcept override;

private:
    // Render thread: a new target starts a ramp on `bus`; the bus's gain for each frame goes to
    // gains_ while it ramps (true), else its one gain to `gain`.
    bool rampVolume(uint32_t bus, uint32_t frames, float& gain) noexcept;

    PublishedBlock<float> volume_{1.0f};
    PublishedBlock<InputVolumes> inputVolumes_{InputVolumes{1.0f, 1.0f}};
    std::array<GainRamp, weighedBuses> ramps_{};
    uint32_t rampFrames_ = 1;
    std::vector<float> gains_;
    std::vector<float> scratch_;
    AudioBufferList scratchList_;
};

}  // namespace quorel
