#pragma once

#include "PublishedBlock.h"
#include "RenderBuffer.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace quorel {

// Parameters of the look-ahead limiter, published whole with the release coefficient derived
// from them.
struct QRLimiterParameters {
    float ceiling = 0.999f;           // linear, 0.1...1
    float lookaheadSeconds = 0.005f;  // as given; the window clamps it
    float releaseSeconds = 0.08f;     // as given
    float releaseCoefficient = 0;     // of the release clamped to 0.005...1 s, at the unit's rate
};

// State of the look-ahead limiter.
struct QRLimiterState {
    PublishedBlock<QRLimiterParameters> parameters;

    // Readings shared with the control thread.
    std::atomic<float> minimumGain{1};  // smallest gain since the last read; rests at 1

    // Control thread while not rendering.
    uint32_t window = 0;  // look-ahead window W in frames, fixed at allocation
    double sampleRate = 0;

    // Render thread.
    float releaseCoefficient = 0;
    std::array<SampleBuffer, 2> delay;  // W - 1 frames each
    uint32_t delayIndex = 0;
    SampleBuffer blockTargets;   // target gains of the current block of W frames
    SampleBuffer suffixMinima;   // suffix minima of the previous block's targets
    uint32_t blockPosition = 0;  // frames of the current block so far
    float blockMinimum = 1;      // smallest target of the current block so far
    SampleBuffer box;            // last W envelope values
    uint32_t boxIndex = 0;
    double boxSum = 0;
    uint32_t boxSame = 0;  // how many of the newest box values equal the envelope (at most W)
    float envelope = 1;
    // The ceiling the targets are worked out for, and the one the output is clipped to: a frame
    // leaves the look-ahead limited for the ceiling it entered with, so a lowered ceiling clips
    // only once the W - 1 frames still in the line have left it (meanwhile the gain moves down
    // over the window), never the frames already limited for the ceiling before.
    float targetCeiling = 0;
    float clipCeiling = 0;
    uint32_t clipHold = 0;         // frames until the output is clipped to targetCeiling
    SampleBuffer framePeaks;       // per render call: peak of each frame, then its gain
    SampleBuffer held;             // one channel's input while the delay line is read
    RenderBuffer<double> boxSums;  // per render call: the box sum after each frame
};

}  // namespace quorel
