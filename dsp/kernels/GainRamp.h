#pragma once

#include <cstdint>

namespace quorel {

// A gain that moves to each new target in a straight line over a fixed number of frames.
// Render thread.
struct GainRamp {
    float current = 1;
    float target = 1;
    float step = 0;
    uint32_t remaining = 0;

    // Holds `gain` from now on, without a ramp.
    void jump(float gain)
    {
        current = target = gain;
        remaining = 0;
    }

    // A target other than the one held starts a ramp of `frames` from wherever the gain is.
    void aim(float next, uint32_t frames)
    {
        if (next == target) return;
        target = next;
        remaining = frames;
        step = (next - current) / float(frames);
    }

    // While a ramp runs: writes the gain of each of `frames` frames (updated before the frame is
    // scaled) to `gains` and returns true.
    bool advance(float* gains, uint32_t frames)
    {
        if (remaining == 0) return false;
        for (uint32_t i = 0; i < frames; ++i) {
            if (remaining != 0) {
                current += step;
                if (--remaining == 0) current = target;
            }
            gains[i] = current;
        }
        return true;
    }
};

}  // namespace quorel
