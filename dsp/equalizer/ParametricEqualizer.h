#pragma once

#include "BiquadCascade.h"
#include "BiquadCoefficients.h"
#include "PublishedBlock.h"
#include "StateVariableSection.h"

#include <cstdint>
#include <memory>

namespace quorel {

// The signal processing of our parametric equalizer: a series of bands (peaking, Butterworth
// high-pass, shelves) and a global gain. The owner's thread keeps the band parameters, designs
// a band's filter when it changes and publishes the whole design (every band's coefficients and
// shape, and the linear global gain) as one block; the render thread takes the newest design at
// the start of a call. While the sound runs it reaches the design over about 20 ms: each band's
// gain in dB (and a high-pass's frequency, on a log scale, and width) moves along a smoothstep,
// and its section is worked out anew every 16 frames, so that the response moves monotonically;
// a band switched in or out (bypass, or a peaking band or shelf to or from 0 dB) fades its gain
// in dB, a high-pass crossfades with the dry sound; a peaking band or shelf given another
// frequency, width or type fades its old shape out while the new one fades in, so that no band
// sweeps through frequencies neither design has. While a change runs, every band is worked in
// the state-variable form, its coefficients moving frame by frame from one redesign to the
// next: moving, a band gives only what it holds of the sound, so a bass band that moves under a
// treble tone does not thump; a bass band that comes in first lets its integrators take up the
// sound at neutral (warmUpSteps). Once settled, the render thread runs exactly the design's
// sections in the direct form, taking up the state the change left.
class ParametricEqualizer {
public:
    using Type = BiquadCoefficients::Type;

    static constexpr float minimumFrequency = 10;
    static constexpr float minimumBandwidth = 0.05f, maximumBandwidth = 5;
    static constexpr float minimumGain = -96, maximumGain = 24;
    static constexpr uint32_t maximumBands = 64;

    // At most maximumBands bands.
    explicit ParametricEqualizer(uint32_t bandCount);

    uint32_t bandCount() const { return count_; }

    // Owner's thread. Values are clamped into their ranges; values that are not finite are
    // ignored.
    void setType(uint32_t band, Type type);
    void setFrequency(uint32_t band, float hz);
    void setBandwidth(uint32_t band, float octaves);
    void setGain(uint32_t band, float dB);
    void setBypass(uint32_t band, bool bypass);
    void setGlobalGain(float dB);
    // Owner's thread: changes made between beginUpdate() and the matching endUpdate() reach the
    // render thread together, as one design (updates nest).
    void beginUpdate();
    void endUpdate();

    Type type(uint32_t band) const;
    float frequency(uint32_t band) const;
    float bandwidth(uint32_t band) const;
    float gain(uint32_t band) const;
    bool bypass(uint32_t band) const;
    float globalGain() const;

    // How the peaking bands read their bandwidth (the octaves form unless set; owner's thread).
    void setPeakingWidth(BiquadCoefficients::Width width);
    BiquadCoefficients::Width peakingWidth() const { return width_; }

    // The filter a band applies at a sample rate (identity when bypassed).
    BiquadCoefficients design(uint32_t band, double sampleRate) const;
    // Response of the whole equalizer (bands in series and global gain) in dB.
    double magnitudeDB(double sampleRate, double hz) const;

    // Owner's thread, while not rendering: designs every band for the rate.
    void prepare(double sampleRate);
    void reset();

    // Render thread: in place over 1 or 2 channels of `frames` samples.
    void process(float* const* channels, uint32_t channelCount, uint32_t frames);

    // The forms of the filter kernel (biquadCascade::Form). The best available form is used
    // unless a test picks one (owner's thread, while not rendering).
    using Kernel = biquadCascade::Form;
    static bool kernelAvailable(Kernel kernel);
    void setKernel(Kernel kernel);
    // Whether a design that arrives while the sound runs is reached over about 20 ms (the
    // default: a change is never a click) or at once, from the next frame (the checks of the
    // kernels against the plain sections use that).
    void setChangesRamped(bool ramped) { changesRamped_ = ramped; }

private:
    // Owner's thread: one band's parameters.
    struct Band {
        Type type = Type::parametric;
        float frequency = 1000;
        float bandwidth = 0.5f;
        float gain = 0;
        bool bypass = false;
    };
    // A band as a ramp moves it: its type, log2 of its frequency, its bandwidth, its gain in dB
    // and how much of it is in (0: neutral, 1: all of it; a peaking band or shelf applies
    // `amount` x its gain in dB, a high-pass is crossfaded with the dry sound).
    struct Shape {
        Type type = Type::parametric;
        double frequencyLog2 = 10, bandwidth = 0.5, gain = 0, amount = 0;
        bool operator==(const Shape&) const = default;
    };
    // What the render thread applies: each band's filter (identity when bypassed or neutral) and
    // shape, the global gain as a factor (scaled: the gain is not 0 dB), the rate and the
    // peaking bands' width form.
    struct Design {
        BiquadCoefficients filters[maximumBands];
        Shape shapes[maximumBands];
        float gain = 1;
        bool scaled = false;
        double sampleRate = 48000;
        BiquadCoefficients::Width width = BiquadCoefficients::Width::octaves;
    };
    using Pair = biquadCascade::Pair;
    using SectionPair = biquadCascade::SectionPair;
    // Render thread: one band's filter and, while the band is not in the packed series, the
    // memories of both channels.
    struct Stage {
        BiquadCoefficients c;
        Pair s1{0, 0}, s2{0, 0};
        bool active = false;
    };
    // Render thread: one band's way from the shape it had when a change came to the design's.
    // Through neutral when the type changes while the band's outgoing copy is still fading: the
    // first half fades the old band out, the second the new one in.
    // When only the gain or the amount moves, the corner (cos w0, alpha) is worked out once.
    // `crossfade`: the change hands the band's old shape to its outgoing copy. A band that comes
    // in waits `wait` steps first (see warmUpSteps).
    struct Move {
        Shape from, to;
        bool moving = false;
        bool viaNeutral = false;
        bool fixedCorner = false;
        bool crossfade = false;
        BiquadCoefficients::Corner corner;
        uint32_t wait = 0;
    };
    // Render thread, while a change runs: a band (or its outgoing copy) as a state-variable
    // section, with its coefficients at the start and at the end of the piece being rendered.
    struct Voice {
        StateVariableSection at, next;
        Pair ic1{0, 0}, ic2{0, 0};
        bool on = false;
    };
    // Render thread: a band's old shape fading out ahead of it in the series, from its amount
    // when the change came.
    struct Outgoing {
        Shape shape;
        BiquadCoefficients::Corner corner;
        bool on = false;
    };
    Shape shapeOf(uint32_t band) const;
    static Shape shapeAt(const Move& move, double t);
    static BiquadCoefficients section(const Shape& shape, const Design& design,
                                      const BiquadCoefficients::Corner* corner = nullptr);
    // Render thread: the stages' memories from the packed series.
    void gatherMemories();
    // Render thread: packs the stages that are not identities (a stage that comes in starts at
    // rest).
    void pack();
    // Render thread: takes each band's filter from the design at once and packs.
    void takeDesign(const Design& design);
    // Render thread: how far the running change has come (0...1) for a move that waits `wait`
    // steps.
    double changeProgress(uint32_t wait) const;
    // Render thread: the steps a band that comes in (from neutral, or in place of another) lets
    // its integrators run at neutral first: they start at rest, while a band that had been there
    // would hold a trace of the sound (of a treble tone, for a bass band, a trace 30 to 40 dB
    // down), and what they lack dies away with the band's own decay, Q / (pi f). A bass band
    // faded in at once would let that out as a thump, as loud as the band mixes its integrators
    // in (|A^2 - 1| of a peaking band): it waits until what is missing, so mixed, is down by
    // 20 dB, less half the ramp (which starts slowly).
    static uint32_t warmUpSteps(const Shape& shape, double sampleRate);
    // Render thread: at a change, each band's move from where it is to the new design; false
    // when nothing moves (the design in use came again).
    bool startChange(const Design& to);
    // Render thread: from the direct form's sections and memories to the voices, and back to
    // the design's sections once a change has run.
    void enterVoices();
    void leaveVoices(const Design& design);
    // Render thread: the next step of a running change: each voice's coefficients and the global
    // gain a step further from those in use when the change came to the new design.
    void stepTowardDesign();
    // Render thread: the voices over the frames, their coefficients moving frame by frame.
    void processVoices(float* const* channels, uint32_t channelCount, uint32_t offset, uint32_t frames);
    // Render thread: filters through the packed series.
    void processPiece(float* const* channels, uint32_t channelCount, uint32_t offset, uint32_t frames);
    // Render thread: the global gain, moving from `fromGain` to the applied one over the frames
    // (a change of it is a ramp, not a step).
    void applyGain(float* const* channels, uint32_t channelCount, uint32_t offset, uint32_t frames,
                   float fromGain) const;

    // Owner's thread: designs `band` anew (or the global gain) and publishes the whole design
    // (held back while an update is open).
    void publishBand(uint32_t band);
    void publishGlobalGain();
    void publish();

    uint32_t count_;
    Band bands_[maximumBands];
    float globalGain_ = 0;
    double sampleRate_ = 48000;
    BiquadCoefficients::Width width_ = BiquadCoefficients::Width::octaves;
    Design pending_;  // owner's thread: the design as the parameters stand
    PublishedBlock<Design> design_;
    std::unique_ptr<Stage[]> stages_;
    std::unique_ptr<uint32_t[]> active_;  // indices of the active stages, in band order
    uint32_t activeCount_ = 0;
    std::unique_ptr<SectionPair[]> packed_;  // biquadCascade::pairCapacity(count) section pairs
    std::unique_ptr<Pair[]> pipe_;           // the portable kernel's frames between filters
    std::unique_ptr<double[]> frames2_;      // the wide kernels' frames, 2 x wideBlock
    Kernel kernel_;
    // Render thread: a design that arrives while the sound runs is reached in steps of
    // `changeStep` frames, each move in `rampSteps_` of them (about 20 ms at any rate) after its
    // wait, each step's bands and gain part of the way from those in use to the new ones, so that
    // a change of the curve is never a click. After prepare() or reset() nothing sounds yet, and
    // the design applies at once.
    static constexpr uint32_t changeStep = 16;
    static constexpr double changeSeconds = 0.02;
    uint32_t rampSteps_ = 30;    // the steps of a move
    uint32_t changeSteps_ = 30;  // the steps of the change: its longest wait and a move
    uint32_t gainWait_ = 0;      // the steps the global gain waits
    Move moves_[maximumBands];
    Voice voices_[maximumBands];
    Voice outgoingVoices_[maximumBands];
    Outgoing outgoing_[maximumBands];
    Pair piece_[changeStep];  // render thread: the frames the voices work on
    bool voicing_ = false;    // a change runs through the voices
    float changeFromGain_ = 1;
    float appliedGain_ = 1;  // render thread: the global gain of the last step
    uint32_t changeStepsDone_ = 0;
    bool sounding_ = false;
    bool changesRamped_ = true;
};

}  // namespace quorel
