/*
 * Runs the equalizer's bands and global gain over the sound, with the owner's thread keeping the
 * parameters and the render thread filtering. Each setter on the owner's thread clamps a band's
 * value, redesigns that band into `pending_` and publishes the whole Design through `design_`.
 * `process()` takes the newest design at the start of a call. Before anything has sounded, or with
 * ramps off, `takeDesign` installs it at once. Otherwise `startChange` plans a move for each band,
 * `enterVoices` turns the packed direct-form sections into state-variable voices, and the block
 * runs in pieces of `changeStep` frames (`stepTowardDesign`, `processVoices`, `applyGain`) until
 * `leaveVoices` returns to the packed series that `biquadCascade::run` filters.
 */
#include "ParametricEqualizer.h"

#include "Biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorel {

ParametricEqualizer::ParametricEqualizer(uint32_t bandCount)
    : count_(std::min(bandCount, maximumBands)), stages_(std::make_unique<Stage[]>(count_)),
      active_(std::make_unique<uint32_t[]>(count_)),
      packed_(std::make_unique<SectionPair[]>(biquadCascade::pairCapacity(count_))),
      pipe_(std::make_unique<Pair[]>(count_ + 1)),
      frames2_(std::make_unique<double[]>(2 * size_t(biquadCascade::wideBlock))), kernel_(biquadCascade::best())
{
    // Marks no change as running, so the first `process()` call skips the stepping loop.
    changeStepsDone_ = changeSteps_;
    for (uint32_t i = 0; i < count_; ++i) {
        // Bands are designed at the default 48000 Hz until `prepare()` gives the real rate.
        pending_.filters[i] = design(i, sampleRate_);
        pending_.shapes[i] = shapeOf(i);
    }
    // Publishing here gives the render thread a complete design on its first acquire.
    publish();
}

bool ParametricEqualizer::kernelAvailable(Kernel kernel) { return biquadCascade::available(kernel); }

void ParametricEqualizer::setKernel(Kernel kernel)
{
    // A kernel that is not available leaves the one chosen in the constructor in use.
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
    // `scaled` is false only at exactly 0 dB. For example, -6 dB gives a factor of 10^(-0.3),
    // about 0.501.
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
    // Only a lower bound applies here, so 5 Hz is stored as 10 Hz.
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
    // An out-of-range band reads as a parametric band; the getters below give 0 or false for it.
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
    // Each band's filter is redesigned with the new width form, while the shapes in `pending_` are
    // left as they are.
    for (uint32_t i = 0; i < count_; ++i) pending_.filters[i] = design(i, sampleRate_);
    publish();
}

BiquadCoefficients ParametricEqualizer::design(uint32_t band, double sampleRate) const
{
    // An identity here (out of range or bypassed) also makes the band inactive in `pack()` and
    // gives it amount 0 in `shapeOf()`.
    if (band >= count_ || bands_[band].bypass) return BiquadCoefficients::identity();
    const Band& b = bands_[band];
    return BiquadCoefficients::design(b.type, sampleRate, b.frequency, b.bandwidth, b.gain, width_);
}

ParametricEqualizer::Shape ParametricEqualizer::shapeOf(uint32_t band) const
{
    const Band& b = bands_[band];
    // The frequency is kept as log2 so that a ramp moves in octaves (1000 Hz is about 9.97). The
    // amount is 0 when the band's design is an identity.
    return {b.type, std::log2(double(b.frequency)), b.bandwidth, b.gain,
            design(band, sampleRate_).isIdentity() ? 0.0 : 1.0};
}

double ParametricEqualizer::magnitudeDB(double sampleRate, double hz) const
{
    // Responses in dB of sections in series add. Identity bands are skipped, since they contribute
    // 0 dB.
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
    // After a rate change the old memories are cleared, and `sounding_` goes false, so the next
    // design is taken at once.
    reset();
}

void ParametricEqualizer::reset()
{
    // With `sounding_` false, `process()` takes the next design through `takeDesign` instead of
    // ramping to it.
    sounding_ = false;
    for (uint32_t i = 0; i < count_; ++i) {
        stages_[i].s1 = stages_[i].s2 = Pair{0, 0};
        for (Voice* v : {&voices_[i], &outgoingVoices_[i]}) v->ic1 = v->ic2 = Pair{0, 0};
    }
    // Every pair up to capacity is cleared, including the identity padding after the active
    // stages.
    for (uint32_t j = 0; j < biquadCascade::pairCapacity(count_); ++j)
        for (int h = 0; h < 2; ++h) packed_[j].s1[h] = packed_[j].s2[h] = Pair{0, 0};
}

ParametricEqualizer::Shape ParametricEqualizer::shapeAt(const Move& move, double t)
{
    // Halfway split: before t = 0.5 the old shape fades with amount x (1 - 2t), after it the new
    // one with amount x (2t - 1). At t = 0.25 the old shape sounds at half its amount, and at t =
    // 0.75 the new one does.
    if (move.viaNeutral) {
        Shape s = t < 0.5 ? move.from : move.to;
        s.amount *= t < 0.5 ? 1 - 2 * t : 2 * t - 1;
        return s;
    }
    // Each field is interpolated linearly with the target's type. Log2 frequency moves
    // geometrically in Hz: from 10 to 12 at t = 0.5 gives 11, which is 2048 Hz.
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
    // A move with a fixed corner passes it in, so only the gain or amount is recomputed each step.
    const BiquadCoefficients::Corner c =
        corner ? *corner
               : BiquadCoefficients::corner(shape.type, design.sampleRate, std::exp2(shape.frequencyLog2),
                                            shape.bandwidth, design.width);
    if (shape.type == Type::highPass) {
        const BiquadCoefficients h = BiquadCoefficients::shaped(Type::highPass, c, 0);
        // An identity high-pass needs no mixing with the dry sound.
        if (h.isIdentity()) return h;
        const double m = shape.amount;
        // At m = 0 the numerator becomes (1, a1, a2), the denominator itself, for unity response.
        // At m = 0.5 the numerator is halfway between the high-pass and that.
        return {m * h.b0 + (1 - m), m * h.b1 + (1 - m) * h.a1, m * h.b2 + (1 - m) * h.a2, h.a1, h.a2};
    }
    // Peaking bands and shelves scale their gain in dB, so 6 dB at amount 0.5 applies 3 dB.
    return BiquadCoefficients::shaped(shape.type, c, shape.gain * shape.amount);
}

void ParametricEqualizer::gatherMemories()
{
    // Active stage k sits in pair k / 2, half k % 2. This has to run before `pack()` rewrites
    // `packed_` from `stages_`.
    for (uint32_t k = 0; k < activeCount_; ++k) {
        Stage& st = stages_[active_[k]];
        st.s1 = packed_[k / 2].s1[k % 2];
        st.s2 = packed_[k / 2].s2[k % 2];
    }
}

// Render thread: the active stages in band order, two to a section pair and filled up with
// identities.
void ParametricEqualizer::pack()
{
    activeCount_ = 0;
    for (uint32_t i = 0; i < count_; ++i) {
        Stage& st = stages_[i];
        const bool wasActive = st.active;
        st.active = !st.c.isIdentity();
        // A stage that just became active starts at rest; one that stays active keeps the memories
        // gathered before.
        if (st.active && !wasActive) st.s1 = st.s2 = Pair{0, 0};
        if (st.active) active_[activeCount_++] = i;
    }
    // The slots are rounded up to a multiple of four. For example, 5 active stages fill 8 slots in
    // 4 pairs, and slots 5 to 7 are identities with zero memories.
    for (uint32_t k = 0; k < (activeCount_ + 3) / 4 * 4; ++k) {
        SectionPair& sp = packed_[k / 2];
        const uint32_t h = k % 2;
        const Stage* st = k < activeCount_ ? &stages_[active_[k]] : nullptr;
        const BiquadCoefficients c = st ? st->c : BiquadCoefficients::identity();
        // Each coefficient is duplicated into both lanes of the Pair, one lane per channel.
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
    // Gathering first carries the memories of stages that stay active into the new packing.
    gatherMemories();
    for (uint32_t i = 0; i < count_; ++i) {
        stages_[i].c = design.filters[i];
        // Each band's move is set at rest on the design's shape, so that a later change starts
        // from it.
        moves_[i] = {design.shapes[i], design.shapes[i], false, false, false, false, {}, 0};
        // Any running change is dropped along with its voices' state.
        voices_[i].on = outgoing_[i].on = outgoingVoices_[i].on = false;
    }
    voicing_ = false;
    appliedGain_ = design.gain;
    pack();
}

// A change starts and ends slowly (smoothstep), so that a filter's response, and what its
// integrators hold, follows it without overshooting at the end.
double ParametricEqualizer::changeProgress(uint32_t wait) const
{
    // A finished change gives 1, and a move still inside its wait gives 0. With 60 ramp steps and
    // no wait, step 30 gives t = 0.5 and a result of 0.5, while step 12 gives t = 0.2 and a result
    // of 0.104.
    if (changeStepsDone_ >= changeSteps_) return 1;
    if (changeStepsDone_ <= wait) return 0;
    const double t = std::min(1.0, double(changeStepsDone_ - wait) / rampSteps_);
    return t * t * (3 - 2 * t);
}

uint32_t ParametricEqualizer::warmUpSteps(const Shape& shape, double sampleRate)
{
    // Q from a bandwidth in octaves: 1 octave gives sinh(0.3466) = 0.3536, so q is about 1.414.
    const double q = shape.type == Type::highPass ? BiquadCoefficients::butterworthQ
                                                  : 0.5 / std::sinh(std::numbers::ln2 / 2 * shape.bandwidth);
    // Time constant in seconds: q = 1.414 at 100 Hz gives about 0.0045 s.
    const double decay = q / (std::numbers::pi * std::exp2(shape.frequencyLog2));
    // How much of its integrators the band mixes in once there (|A^2 - 1| of a peaking band).
    const double mix = shape.type == Type::highPass ? 1.0 : std::fabs(std::pow(10.0, shape.gain / 20) - 1);
    // For a +12 dB peaking band, mix is about 2.98 and log(29.8) is 3.39, so wait = 0.0045 x 3.39
    // - 0.01, about 0.0053 s. At 48000 Hz that is 0.0053 x 3000, about 16 steps. A negative wait
    // becomes 0.
    const double wait = decay * std::log(std::max(1.0, 10 * mix)) - changeSeconds / 2;
    return uint32_t(std::max(0L, std::lround(wait * sampleRate / changeStep)));
}

bool ParametricEqualizer::startChange(const Design& to)
{
    bool moving = to.gain != appliedGain_;
    // At 48000 Hz, 0.02 x 48000 / 16 gives 60 steps; at 44100 Hz it rounds to 55. There is at
    // least one step.
    rampSteps_ = uint32_t(std::max(1L, std::lround(changeSeconds * to.sampleRate / changeStep)));
    uint32_t longestWait = 0;
    bool crossfading = false;
    for (uint32_t i = 0; i < count_; ++i) {
        Move& move = moves_[i];
        // A band caught mid-move starts its new move from where it sounds now, not from its old
        // target.
        const double now = changeProgress(move.wait);
        Shape from = move.moving ? shapeAt(move, now) : move.to;
        Shape target = to.shapes[i];
        bool viaNeutral = false, crossfade = false;
        // An outgoing copy still fading keeps only what is left of its amount, so its fade
        // continues from its present level.
        if (outgoing_[i].on) outgoing_[i].shape.amount *= 1 - now;
        if (target.amount == 0) {
            // Going out: what is there fades.
            target = from;
            target.amount = 0;
        } else if (from.amount == 0) {
            // Coming in: the new band fades in.
            from = target;
            from.amount = 0;
        } else if (from.type != target.type
                   || (target.type != Type::highPass
                       && (from.frequencyLog2 != target.frequencyLog2 || from.bandwidth != target.bandwidth))) {
            // Another band in the same place: the old one fades out as the new one fades in (one
            // outgoing copy at a time; a type change goes through neutral while it still fades,
            // a frequency or width change moves).
            crossfade = !outgoing_[i].on;
            // A type change goes through neutral only when the outgoing copy is already busy. A
            // frequency or width change in that case just interpolates.
            viaNeutral = !crossfade && from.type != target.type;
            if (crossfade) {
                outgoing_[i].shape = from;
                from = target;
                from.amount = 0;
            }
        }
        // A band whose start and target are equal does not move.
        move = {from, target, !(from == target), viaNeutral, false, crossfade, {}, 0};
        // Only a band that starts from amount 0 waits to warm up.
        if (move.moving && from.amount == 0) move.wait = warmUpSteps(target, to.sampleRate);
        longestWait = std::max(longestWait, move.wait);
        crossfading = crossfading || crossfade;
        // With type, frequency and width unchanged, only gain or amount moves, so the corner is
        // computed once below.
        move.fixedCorner = !viaNeutral && from.type == target.type && from.frequencyLog2 == target.frequencyLog2
                           && from.bandwidth == target.bandwidth;
        if (move.moving && move.fixedCorner)
            move.corner = BiquadCoefficients::corner(target.type, to.sampleRate, std::exp2(target.frequencyLog2),
                                                     target.bandwidth, to.width);
        // A still-fading outgoing copy keeps the change running even if no band moves.
        moving = moving || move.moving || outgoing_[i].on;
    }
    // One set of bands in place of another (a headphone profile for another) is one crossfade:
    // every band and the global gain wait for the slowest band that comes in.
    gainWait_ = crossfading ? longestWait : 0;
    // With a crossfade, every band waits as long as the slowest incoming band, so they move
    // together.
    for (uint32_t i = 0; crossfading && i < count_; ++i) moves_[i].wait = longestWait;
    changeFromGain_ = appliedGain_;
    // For example, 60 ramp steps and a longest wait of 16 give 76 steps.
    changeSteps_ = rampSteps_ + longestWait;
    changeStepsDone_ = 0;
    if (!moving) {
        // The same design again: the sections run on as they are, and nothing is heard.
        changeStepsDone_ = changeSteps_;
        // Voices left from an earlier change go straight back to the design's sections and
        // memories.
        if (voicing_) leaveVoices(to);
        return false;
    }
    // If a change is already running through the voices, they carry on from their present state.
    if (!voicing_) enterVoices();
    for (uint32_t i = 0; i < count_; ++i) {
        if (!moves_[i].crossfade) continue;
        Outgoing& out = outgoing_[i];
        out.corner = BiquadCoefficients::corner(out.shape.type, to.sampleRate, std::exp2(out.shape.frequencyLog2),
                                                out.shape.bandwidth, to.width);
        out.on = true;
        // The band's section and what its integrators hold go out; the new shape starts at rest.
        outgoingVoices_[i] = voices_[i];
        voices_[i].on = false;
        voices_[i].ic1 = voices_[i].ic2 = Pair{0, 0};
    }
    return true;
}

void ParametricEqualizer::enterVoices()
{
    gatherMemories();
    for (uint32_t i = 0; i < count_; ++i) {
        const Stage& st = stages_[i];
        Voice& v = voices_[i];
        v.on = st.active;
        v.ic1 = v.ic2 = Pair{0, 0};
        if (!v.on) continue;
        v.at = StateVariableSection::of(st.c);
        v.at.fromDirect(st.c, st.s1, st.s2, v.ic1, v.ic2);
    }
    voicing_ = true;
}

void ParametricEqualizer::leaveVoices(const Design& design)
{
    for (uint32_t i = 0; i < count_; ++i) {
        Stage& st = stages_[i];
        const Voice& v = voices_[i];
        st.c = design.filters[i];
        st.active = !st.c.isIdentity();
        st.s1 = st.s2 = Pair{0, 0};
        if (st.active && v.on) v.at.toDirect(st.c, v.ic1, v.ic2, st.s1, st.s2);
        moves_[i].moving = false;
        voices_[i].on = outgoing_[i].on = outgoingVoices_[i].on = false;
    }
    voicing_ = false;
    appliedGain_ = design.gain;
    pack();
}

void ParametricEqualizer::stepTowardDesign()
{
    const Design& to = design_.current();
    ++changeStepsDone_;
    const uint32_t done = changeStepsDone_;
    const bool last = done >= changeSteps_;
    // A voice at an identity keeps its integrators and mixes in neither; one that comes in
    // starts at rest, with the integrators of its first section.
    const auto head = [](Voice& v, const BiquadCoefficients& c) {
        // A voice headed for an identity holds its integrators and moves to the neutral of its
        // current section.
        if (c.isIdentity()) {
            v.next = v.at.neutral();
            return;
        }
        v.next = StateVariableSection::of(c);
        // A voice that comes on starts at the neutral of its first section, so its first piece
        // fades it in.
        if (!v.on) v.at = v.next.neutral();
        v.on = true;
    };
    for (uint32_t i = 0; i < count_; ++i) {
        const Move& move = moves_[i];
        // Redesigned at the first step and while its ramp runs.
        const bool ramping = move.moving && done <= move.wait + rampSteps_ && (done == 1 || done > move.wait);
        const double t = changeProgress(move.wait);
        if (last)
            head(voices_[i], to.filters[i]);
        else if (ramping)
            head(voices_[i], section(shapeAt(move, t), to, move.fixedCorner ? &move.corner : nullptr));
        else
            voices_[i].next = voices_[i].at;
        if (!outgoing_[i].on) continue;
        if (last || ramping) {
            Shape fading = outgoing_[i].shape;
            fading.amount *= 1 - t;
            head(outgoingVoices_[i], section(fading, to, &outgoing_[i].corner));
        } else {
            outgoingVoices_[i].next = outgoingVoices_[i].at;
        }
    }
    const double t = changeProgress(gainWait_);
    // The last step lands exactly on the design's gain; before it the gain follows the smoothstep
    // after `gainWait_`.
    appliedGain_ = last ? to.gain : float(changeFromGain_ + (to.gain - changeFromGain_) * t);
}

// Band by band over the piece (at most `changeStep` frames), each voice's coefficients moving
// by one increment a frame; denormal or not-finite states are flushed after it, as the cascade's.
void ParametricEqualizer::processVoices(float* const* channels, uint32_t channelCount, uint32_t offset, uint32_t frames)
{
    if (channelCount == 0) return;
    float* left = channels[0] + offset;
    float* right = channelCount >= 2 ? channels[1] + offset : nullptr;
    // With one channel, the right lane carries zeros and is not written back.
    for (uint32_t f = 0; f < frames; ++f) piece_[f] = Pair{left[f], right ? right[f] : 0.0};
    for (uint32_t i = 0; i < count_; ++i) {
        for (Voice* v : {&outgoingVoices_[i], &voices_[i]}) {
            if (!v->on) continue;
            const StateVariableSection& a = v->at;
            const StateVariableSection& b = v->next;
            Pair ic1 = v->ic1, ic2 = v->ic2;
            // Equal coefficients run as they are. Otherwise each frame adds (b - a) / n, so the
            // coefficients reach b on the last frame.
            if (a == b) {
                for (uint32_t f = 0; f < frames; ++f) piece_[f] = a.step(piece_[f], ic1, ic2);
            } else {
                const double n = frames;
                const StateVariableSection d{(b.h - a.h) / n,     (b.kgh - a.kgh) / n, (b.ghOverK - a.ghOverK) / n,
                                             (b.g2h - a.g2h) / n, (b.m0 - a.m0) / n,   (b.m1OverK - a.m1OverK) / n,
                                             (b.m2 - a.m2) / n};
                StateVariableSection s = a;
                for (uint32_t f = 0; f < frames; ++f) {
                    s = {s.h + d.h,     s.kgh + d.kgh, s.ghOverK + d.ghOverK,
                         s.g2h + d.g2h, s.m0 + d.m0,   s.m1OverK + d.m1OverK,
                         s.m2 + d.m2};
                    piece_[f] = s.step(piece_[f], ic1, ic2);
                }
            }
            // Memories are flushed once per piece, after its frames.
            v->ic1 = Pair{flushedMemory(ic1[0]), flushedMemory(ic1[1])};
            v->ic2 = Pair{flushedMemory(ic2[0]), flushedMemory(ic2[1])};
            // The next piece starts from the coefficients this one ended on.
            v->at = b;
        }
    }
    for (uint32_t f = 0; f < frames; ++f) {
        left[f] = float(piece_[f][0]);
        if (right) right[f] = float(piece_[f][1]);
    }
}

void ParametricEqualizer::processPiece(float* const* channels, uint32_t channelCount, uint32_t offset, uint32_t frames)
{
    if (channelCount == 0) return;
    float* left = channels[0] + offset;
    float* right = channelCount >= 2 ? channels[1] + offset : nullptr;
    // Only the `activeCount_` active sections are run, over the left channel and the right one if
    // there is one.
    biquadCascade::run(kernel_, packed_.get(), activeCount_, left, right, frames, pipe_.get(), frames2_.get());
}

void ParametricEqualizer::applyGain(float* const* channels, uint32_t channelCount, uint32_t offset, uint32_t frames,
                                    float fromGain) const
{
    const float gain = appliedGain_;
    // At constant gain, unity is skipped and any other gain scales every sample.
    if (fromGain == gain) {
        if (gain == 1) return;
        for (uint32_t ch = 0; ch < channelCount; ++ch)
            for (uint32_t f = 0; f < frames; ++f) channels[ch][offset + f] *= gain;
        return;
    }
    // Using f + 1 makes the ramp land on the new gain at the last frame. From 1 to 0.5 over 16
    // frames the step is -0.03125, so the first frame gets 0.96875 and the last 0.5.
    const float step = (gain - fromGain) / float(frames);
    for (uint32_t ch = 0; ch < channelCount; ++ch)
        for (uint32_t f = 0; f < frames; ++f) channels[ch][offset + f] *= fromGain + step * float(f + 1);
}

void ParametricEqualizer::process(float* const* channels, uint32_t channelCount, uint32_t frames)
{
    if (design_.acquire()) {
        // A design is ramped to only if sound has run since `prepare()` or `reset()` and ramps are
        // on; otherwise it applies at once.
        if (sounding_ && changesRamped_) {
            startChange(design_.current());
        } else {
            takeDesign(design_.current());
            // Marks the change as finished, so the loop below is skipped.
            changeStepsDone_ = changeSteps_;
        }
    }
    sounding_ = true;
    uint32_t done = 0;
    // While a change runs, the block goes in pieces of at most 16 frames: 100 frames are six
    // pieces of 16 and one of 4. `fromGain` is read before the step moves `appliedGain_`.
    while (changeStepsDone_ < changeSteps_ && done < frames) {
        const uint32_t n = std::min(changeStep, frames - done);
        const float fromGain = appliedGain_;
        stepTowardDesign();
        processVoices(channels, channelCount, done, n);
        applyGain(channels, channelCount, done, n, fromGain);
        // After the last step the voices hand their state back to the packed series, which renders
        // the rest of the block.
        if (changeStepsDone_ >= changeSteps_) leaveVoices(design_.current());
        done += n;
    }
    // What remains after the change, or the whole block when none runs, goes through the packed
    // series at a steady gain.
    if (done < frames) {
        processPiece(channels, channelCount, done, frames - done);
        applyGain(channels, channelCount, done, frames - done, appliedGain_);
    }
}

}  // namespace quorel
