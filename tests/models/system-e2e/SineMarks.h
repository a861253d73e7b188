#pragma once

#include <cstddef>
#include <vector>

namespace quorel::test {

// What a change did to a steady sine that a speaker played: the recording's high-frequency
// residual (a fourth-order high-pass at 2.5 kHz, far above the sines the checks play), its sample
// steps and its runs of silence, in a stretch around the change.
struct SineMarks {
    double residualDB = -200;  // loudest residual, dB under the sine's peak on either side
    double stepRatio = 0;      // largest sample step over the sine's own largest
    size_t edges = 0;          // bursts of residual louder than -40 dB under the sine, 5 ms apart
    size_t longestZeros = 0;   // longest run of samples exactly 0, frames
    size_t longestQuiet = 0;   // longest run 60 dB under the sine, frames
    size_t quietEnd = 0;       // where that run ended (the frame after it)
    double level = 0;          // the sine's peak on the louder side
};

// A recording of a sine of `frequency` at `rate`: `samples` of one channel.
class SineRecording {
public:
    SineRecording(std::vector<float> samples, double rate, double frequency);

    // The stretch [from, to) against the sine's steady peak over `steady` frames before `from`
    // and after `to`.
    SineMarks marks(size_t from, size_t to, size_t steady) const;
    size_t size() const { return samples_.size(); }

private:
    double peak(size_t from, size_t to) const;

    std::vector<float> samples_;
    std::vector<double> residual_;
    double rate_;
    double frequency_;
};

}  // namespace quorel::test
