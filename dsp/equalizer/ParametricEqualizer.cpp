#include "ParametricEqualizer.h"

#include "Biquad.h"

#include <algorithm>
#include <cmath>

namespace quorel {

ParametricEqualizer::ParametricEqualizer(uint32_t bandCount)
    : count_(std::min(bandCount, maximumBands)), stages_(std::make_unique<Stage[]>(count_)),
      active_(std::make_unique<uint32_t[]>(count_)),
      packed_(std::make_unique<SectionPair[]>(biquadCascade::pairCapacity(count_))),
      pipe_(std::make_unique<Pair[]>(count_ + 1)),
      frames2_(std::make_unique<double[]>(2 * size_t(biquadCascade::wideBlock))), kernel_(biquadCascade::best())
{
    changeStepsDone_ = changeSteps_;
    for (uint32_t i = 0; i < count_; ++i) {
        pending_.filters[i] = design(i, sampleRate_);
        pending_.shapes[i] = shapeOf(i);
    }
    publish();
}

bool ParametricEqualizer::kernelAvailable(Kernel kernel) { return biquadCascade::available(kernel); }

void ParametricEqualizer::setKernel(Kernel kernel)
{
    if (kernelAvailable(kernel)) kernel_ = kernel;
}

void ParametricEqualizer::beginUpdate() { design_.hold(); }

void ParametricEqualizer::endUpdate() { design_.release(); }

void ParametricEqualizer::publish() { design_.publish(pending_); }

void ParametricEqualizer::publishBand(uint32_t band)
{
    pending_.filters[band] = design(band, sampleRate_);
    pending_.shapes[band] = shapeOf(band);
    publish();
}

void ParametricEqualizer::publishGlobalGain()
{
    pending_.scaled = globalGain_ != 0;
    pending_.gain = pending_.scaled ? std::pow(10.0f, globalGain_ / 20) : 1.0f;
    publish();
}

void ParametricEqualizer::setType(uint32_t band, Type type)
{
    if (band >= count_) return;
    bands_[band].type = type;
    publishBand(band);
}

void ParametricEqualizer::setFrequency(uint32_t band, float hz)
{
    if (band >= count_ || !std::isfinite(hz)) return;
    bands_[band].frequency = std::max(hz, minimumFrequency);
    publishBand(band);
}

void ParametricEqualizer::setBandwidth(uint32_t band, float octaves)
{
    if (band >= count_ || !std::isfinite(octaves)) return;
    bands_[band].bandwidth = std::clamp(octaves, minimumBandwidth, maximumBandwidth);
    publishBand(band);
}

void ParametricEqualizer::setGain(uint32_t band, float dB)
{
    if (band >= count_ || !std::isfinite(dB)) return;
    bands_[band].gain = std::clamp(dB, minimumGain, maximumGain);
    publishBand(band);
}

void ParametricEqualizer::setBypass(uint32_t band, bool bypass)
{
    if (band >= count_) return;
    bands_[band].bypass = bypass;
    publishBand(band);
}

void ParametricEqualizer::setGlobalGain(float dB)
{
    if (!std::isfinite(dB)) return;
    globalGain_ = std::clamp(dB, minimumGain, maximumGain);
    publishGlobalGain();
}

ParametricEqualizer::Type ParametricEqualizer::type(uint32_t band) const
{
    return band < count_ ? bands_[band].type : Type::parametric;
}
float ParametricEqualizer::frequency(uint32_t band) const { return band < count_ ? bands_[band].frequency : 0; }
float ParametricEqualizer::bandwidth(uint32_t band) const { return band < count_ ? bands_[band].bandwidth : 0; }
float ParametricEqualizer::gain(uint32_t band) const { return band < count_ ? bands_[band].gain : 0; }
bool ParametricEqualizer::bypass(uint32_t band) const { return band < count_ && bands_[band].bypass; }
float ParametricEqualizer::globalGain() const { return globalGain_; }

void ParametricEqualizer::setPeakingWidth(BiquadCoefficients::Width width)
{
    width_ = width;
    pending_.width = width;
    for (uint32_t i = 0; i < count_; ++i) pending_.filters[i] = design(i, sampleRate_);
    publish();
}

BiquadCoefficients ParametricEqualizer::design(uint32_t band, double sampleRate) const
{
    if (band >= count_ || bands_[band].bypass) return BiquadCoefficients::identity();
    const Band& b = bands_[band];
    return BiquadCoefficients::design(b.type, sampleRate, b.frequency, b.bandwidth, b.gain, width_);
}

ParametricEqualizer::Shape ParametricEqualizer::shapeOf(uint32_t band) const
{
    const Band& b = bands_[band];
    return {b.type, std::log2(double(b.frequency)), b.bandwidth, b.gain,
            design(band, sampleRate_).isIdentity() ? 0.0 : 1.0};
}

double ParametricEqualizer::magnitudeDB(double sampleRate, double hz) const
{
    double total = globalGain_;
    for (uint32_t i = 0; i < count_; ++i) {
        const BiquadCoefficients c = design(i, sampleRate);
        if (!c.isIdentity()) total += c.magnitudeDB(sampleRate, hz);
    }
    return total;
}

void ParametricEqualizer::prepare(double sampleRate)
{
    sampleRate_ = sampleRate;
    pending_.sampleRate = sampleRate;
    for (uint32_t i = 0; i < count_; ++i) {
        pending_.filters[i] = design(i, sampleRate_);
        pending_.shapes[i] = shapeOf(i);
    }
    publish();
    reset();
}

void ParametricEqualizer::reset()
{
    sounding_ = false;
    tapsValid_ = leadIn_ = false;
    for (uint32_t i = 0; i < count_; ++i) stages_[i].s1 = stages_[i].s2 = Pair{0, 0};
    for (uint32_t j = 0; j < biquadCascade::pairCapacity(count_); ++j)
        for (int h = 0; h < 2; ++h) packed_[j].s1[h] = packed_[j].s2[h] = Pair{0, 0};
}

ParametricEqualizer::Shape ParametricEqualizer::shapeAt(const Move& move, double t)
{
    if (move.viaNeutral) {
        Shape s = t < 0.5 ? move.from : move.to;
        s.amount *= t < 0.5 ? 1 - 2 * t : 2 * t - 1;
        return s;
    }
    const auto part = [t](double from, double to) { return from + (to - from) * t; };
    const Shape& a = move.from;
    const Shape& b = move.to;
    return {b.type, part(a.frequencyLog2, b.frequencyLog2), part(a.bandwidth, b.bandwidth), part(a.gain, b.gain),
            part(a.amount, b.amount)};
}

// A peaking band or shelf applies `amount` x its gain in dB, so its response moves monotonically
// and is neutral at 0. A high-pass H becomes (1 - amount) + amount H: the same denominator, the
// numerator moved towards it, so at 0 it is neutral too and with memories at rest passes the
// sound exactly.
BiquadCoefficients ParametricEqualizer::section(const Shape& shape, const Design& design,
                                                const BiquadCoefficients::Corner* corner)
{
    const BiquadCoefficients::Corner c =
        corner ? *corner
               : BiquadCoefficients::corner(shape.type, design.sampleRate, std::exp2(shape.frequencyLog2),
                                            shape.bandwidth, design.width);
    if (shape.type == Type::highPass) {
        const BiquadCoefficients h = BiquadCoefficients::shaped(Type::highPass, c, 0);
        if (h.isIdentity()) return h;
        const double m = shape.amount;
        return {m * h.b0 + (1 - m), m * h.b1 + (1 - m) * h.a1, m * h.b2 + (1 - m) * h.a2, h.a1, h.a2};
    }
    return BiquadCoefficients::shaped(shape.type, c, shape.gain * shape.amount);
}

// Render thread: the active stages in band order, two to a section pair and filled up with
// identities; the memories of the stages packed before go back to their stages first, and a
// stage that comes in starts at rest.
void ParametricEqualizer::repack()
{
    for (uint32_t k = 0; k < activeCount_; ++k) {
        Stage& st = stages_[active_[k]];
        st.s1 = packed_[k / 2].s1[k % 2];
        st.s2 = packed_[k / 2].s2[k % 2];
    }
    activeCount_ = 0;
    for (uint32_t i = 0; i < count_; ++i) {
        Stage& st = stages_[i];
        const bool wasActive = st.active;
        st.active = !st.c.isIdentity();
        if (st.active && !wasActive) st.s1 = st.s2 = Pair{0, 0};
        if (st.active) active_[activeCount_++] = i;
    }
    for (uint32_t k = 0; k < (activeCount_ + 3) / 4 * 4; ++k) {
        SectionPair& sp = packed_[k / 2];
        const uint32_t h = k % 2;
        const Stage* st = k < activeCount_ ? &stages_[active_[k]] : nullptr;
        const BiquadCoefficients c = st ? st->c : BiquadCoefficients::identity();
        sp.b0[h] = Pair{c.b0, c.b0};
        sp.b1[h] = Pair{c.b1, c.b1};
        sp.b2[h] = Pair{c.b2, c.b2};
        sp.a1[h] = Pair{c.a1, c.a1};
        sp.a2[h] = Pair{c.a2, c.a2};
        sp.s1[h] = st ? st->s1 : Pair{0, 0};
        sp.s2[h] = st ? st->s2 : Pair{0, 0};
    }
}

void ParametricEqualizer::takeDesign(const Design& design)
{
    const bool ringOut = sounding_ && changesRamped_;
    ringing_ = 0;
    for (uint32_t i = 0; i < count_; ++i) {
        Stage& st = stages_[i];
        st.c = design.filters[i];
        // A band that comes to neutral while sounding keeps its neutral section until what it
        // holds has died away: dropping it at once would cut its memories off, a step.
        if (ringOut && st.active && st.c.isIdentity()) {
            st.c = section(moves_[i].to, design);
            if (!st.c.isIdentity()) ++ringing_;
        }
        moves_[i].moving = false;
        if (!ringOut) moves_[i] = {design.shapes[i], design.shapes[i], false, false, false, {}};
    }
    appliedGain_ = design.gain;
    repack();
}

bool ParametricEqualizer::startChange(const Design& to)
{
    const double now = changeStepsDone_ >= changeSteps_ ? 1.0 : double(changeStepsDone_) / changeSteps_;
    for (uint32_t i = 0; i < count_; ++i) {
        Move& move = moves_[i];
        Shape from = move.moving ? shapeAt(move, now) : move.to;
        Shape target = to.shapes[i];
        bool viaNeutral = false;
        if (target.amount == 0) {
            // Going out: what is there fades.
            target = from;
            target.amount = 0;
        } else if (from.amount == 0) {
            // Coming in: the new band fades in.
            from = target;
            from.amount = 0;
        } else {
            viaNeutral = from.type != target.type;
        }
        move = {from, target, !(from == target), viaNeutral, false, {}};
        move.fixedCorner = !viaNeutral && from.type == target.type && from.frequencyLog2 == target.frequencyLog2
                           && from.bandwidth == target.bandwidth;
        if (move.moving && move.fixedCorner)
            move.corner = BiquadCoefficients::corner(target.type, to.sampleRate, std::exp2(target.frequencyLog2),
                                                     target.bandwidth, to.width);
    }
    changeFromGain_ = appliedGain_;
    changeSteps_ = uint32_t(std::max(1L, std::lround(changeSeconds * to.sampleRate / changeStep)));
    changeStepsDone_ = 0;
    bool moving = to.gain != appliedGain_;
    for (uint32_t i = 0; i < count_; ++i) moving = moving || moves_[i].moving;
    // The same design again: the sections run on as they are, and nothing is heard.
    if (!moving) changeStepsDone_ = changeSteps_;
    return moving;
}

void ParametricEqualizer::stepTowardDesign()
{
    uint32_t input[maximumBands], output[maximumBands];
    bool moved[maximumBands];
    for (uint32_t i = 0, p = 0; i < count_; ++i) {
        input[i] = p;
        output[i] = stages_[i].active ? ++p : p;
        moved[i] = moves_[i].moving;
    }
    const Design& to = design_.current();
    ++changeStepsDone_;
    if (changeStepsDone_ >= changeSteps_) {
        takeDesign(to);
    } else {
        const double t = double(changeStepsDone_) / changeSteps_;
        for (uint32_t i = 0; i < count_; ++i)
            if (moves_[i].moving)
                stages_[i].c = section(shapeAt(moves_[i], t), to, moves_[i].fixedCorner ? &moves_[i].corner : nullptr);
        appliedGain_ = float(changeFromGain_ + (to.gain - changeFromGain_) * t);
        repack();
    }
    if (tapsValid_) takeUpMemories(input, output, moved);
}

void ParametricEqualizer::takeUpMemories(const uint32_t* input, const uint32_t* output, const bool* moved)
{
    for (uint32_t k = 0; k < activeCount_; ++k) {
        const uint32_t i = active_[k];
        if (!moved[i]) continue;
        const BiquadCoefficients& c = stages_[i].c;
        const Pair x1 = taps_[input[i]][0], x2 = taps_[input[i]][1];
        const Pair y1 = taps_[output[i]][0], y2 = taps_[output[i]][1];
        SectionPair& sp = packed_[k / 2];
        sp.s1[k % 2] = c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        sp.s2[k % 2] = c.b2 * x1 - c.a2 * y1;
    }
}

void ParametricEqualizer::retireQuietBands()
{
    // Below -120 dB, what a neutral section still adds is far below any sound.
    constexpr double quiet = 1e-6;
    const auto below = [](Pair v) { return std::fabs(v[0]) < quiet && std::fabs(v[1]) < quiet; };
    const Design& design = design_.current();
    bool retired = false;
    for (uint32_t k = 0; k < activeCount_; ++k) {
        const uint32_t i = active_[k];
        if (!design.filters[i].isIdentity()) continue;
        const SectionPair& sp = packed_[k / 2];
        if (below(sp.s1[k % 2]) && below(sp.s2[k % 2])) {
            stages_[i].c = BiquadCoefficients::identity();
            --ringing_;
            retired = true;
        }
    }
    if (retired) repack();
}

void ParametricEqualizer::processPiece(float* const* channels, uint32_t channelCount, uint32_t offset, uint32_t frames,
                                       float fromGain, bool follow)
{
    const uint32_t plain = follow ? std::min(frames, 2u) : 0;
    if (channelCount >= 1) {
        float* left = channels[0] + offset;
        float* right = channelCount >= 2 ? channels[1] + offset : nullptr;
        biquadCascade::run(kernel_, packed_.get(), activeCount_, left, right, frames - plain, pipe_.get(),
                           frames2_.get());
        for (uint32_t f = frames - plain; f < frames; ++f) {
            Pair x{left[f], right ? right[f] : 0.0};
            for (uint32_t k = 0; k <= activeCount_; ++k) {
                taps_[k][1] = taps_[k][0];
                taps_[k][0] = x;
                if (k == activeCount_) break;
                SectionPair& sp = packed_[k / 2];
                const uint32_t h = k % 2;
                x = biquadStep(x, sp.b0[h], sp.b1[h], sp.b2[h], sp.a1[h], sp.a2[h], sp.s1[h], sp.s2[h]);
            }
            left[f] = float(x[0]);
            if (right) right[f] = float(x[1]);
        }
    }
    tapsValid_ = plain == 2 && channelCount >= 1;
    const float gain = appliedGain_;
    if (fromGain == gain) {
        if (gain == 1) return;
        for (uint32_t ch = 0; ch < channelCount; ++ch)
            for (uint32_t f = 0; f < frames; ++f) channels[ch][offset + f] *= gain;
        return;
    }
    const float step = (gain - fromGain) / float(frames);
    for (uint32_t ch = 0; ch < channelCount; ++ch)
        for (uint32_t f = 0; f < frames; ++f) channels[ch][offset + f] *= fromGain + step * float(f + 1);
}

void ParametricEqualizer::process(float* const* channels, uint32_t channelCount, uint32_t frames)
{
    if (design_.acquire()) {
        if (sounding_ && changesRamped_) {
            leadIn_ = startChange(design_.current());
        } else {
            takeDesign(design_.current());
            changeStepsDone_ = changeSteps_;
        }
    }
    sounding_ = true;
    uint32_t done = 0;
    if (leadIn_ && frames > 0) {
        done = std::min(frames, 2u);
        processPiece(channels, channelCount, 0, done, appliedGain_, true);
        leadIn_ = false;
    }
    while (changeStepsDone_ < changeSteps_ && done < frames) {
        const uint32_t n = std::min(changeStep, frames - done);
        const float fromGain = appliedGain_;
        stepTowardDesign();
        processPiece(channels, channelCount, done, n, fromGain, changeStepsDone_ < changeSteps_);
        done += n;
    }
    if (done < frames) processPiece(channels, channelCount, done, frames - done, appliedGain_);
    if (ringing_ != 0 && changeStepsDone_ >= changeSteps_) retireQuietBands();
}

}  // namespace quorel
