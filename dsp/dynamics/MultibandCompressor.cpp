/*
 * Splits up to two channels into four bands at three crossovers, compresses each band with its own
 * RMS detector and gain curve plus a band gain, and sums the bands under a post gain. derive()
 * turns a Settings' user values into filter, detector and gain coefficients; process() takes a
 * newly published set at the start of a call and configures its filters from it. Gain changes are
 * crossfaded over 10 ms from the gains applied last. prepare() must run before process(): it sizes
 * the band scratch, sets the fade length and clears all filter and detector memory.
 */
#include "MultibandCompressor.h"

#include <algorithm>
#include <cmath>

namespace quorel {

// Gives per parameter id three numbers that read as low bound, high bound and default; the
// crossover defaults are 120, 700 and 3000 Hz, and an unknown id gets all zeros.
MultibandCompressor::Range MultibandCompressor::range(uint32_t id)
{
    if (id == preGain || id == postGain) return {-40, 40, 0};
    if (id == crossover1) return {20, 20000, 120};
    if (id == crossover2) return {20, 20000, 700};
    if (id == crossover3) return {20, 20000, 3000};
    if (id >= threshold1 && id < threshold1 + bandCount) return {-100, 0, -20};
    if (id >= headroom1 && id < headroom1 + bandCount) return {0.1f, 40, 5};
    if (id == attackTime) return {0.001f, 0.2f, 0.01f};
    if (id == releaseTime) return {0.01f, 3, 0.18f};
    if (id >= bandGain1 && id < bandGain1 + bandCount) return {-40, 40, 0};
    return {0, 0, 0};
}

MultibandCompressor::MultibandCompressor() = default;

void MultibandCompressor::derive(Settings& next, double sampleRate)
{
    float c[3];
    // Crossovers are capped at 0.45 of the rate (21600 Hz at 48 kHz) and sorted, so values entered
    // out of order still split low to high: 3000, 120, 700 becomes 120, 700, 3000.
    const float top = float(0.45 * sampleRate);
    for (int k = 0; k < 3; ++k) c[k] = std::min(next.values[crossover1 + k], top);
    std::sort(c, c + 3);
    for (int k = 0; k < 3; ++k) {
        next.lowPass[k] = BiquadCoefficients::lowPass(sampleRate, c[k]);
        next.highPass[k] = BiquadCoefficients::highPass(sampleRate, c[k]);
    }
    // All-passes at the second and third crossovers keep lower bands in phase with the splits they
    // skip.
    next.allPass2 = BiquadCoefficients::allPass(sampleRate, c[1]);
    next.allPass3 = BiquadCoefficients::allPass(sampleRate, c[2]);
    next.detector = RmsDetector::coefficients(sampleRate, next.values[attackTime], next.values[releaseTime]);
    // dB to linear as 10^(dB/20): -6 dB gives about 0.501.
    next.preGain = std::pow(10.0f, next.values[preGain] / 20);
    next.postGain = std::pow(10.0f, next.values[postGain] / 20);
    for (uint32_t b = 0; b < bandCount; ++b) next.bandGains[b] = std::pow(10.0f, next.values[bandGain1 + b] / 20);
}

bool MultibandCompressor::Gains::operator==(const Gains& other) const
{
    // The linear band gains are left out, as they come from the same band dB values compared here.
    for (uint32_t b = 0; b < bandCount; ++b)
        if (curves[b].threshold != other.curves[b].threshold || curves[b].headroom != other.curves[b].headroom
            || bandDB[b] != other.bandDB[b])
            return false;
    return post == other.post;
}

MultibandCompressor::Gains MultibandCompressor::gainsOf(const Settings& settings)
{
    Gains g;
    for (uint32_t b = 0; b < bandCount; ++b) {
        g.curves[b].threshold = settings.values[threshold1 + b];
        g.curves[b].headroom = settings.values[headroom1 + b];
        g.bandDB[b] = settings.values[bandGain1 + b];
        g.bandGains[b] = settings.bandGains[b];
    }
    g.post = settings.postGain;
    return g;
}

void MultibandCompressor::prepare(double sampleRate, uint32_t maximumFrames)
{
    settings_.setSampleRate(sampleRate);
    // The fade lasts 10 ms and at least one frame: 480 frames at 48 kHz.
    fadeFrames_ = std::max(1u, uint32_t(sampleRate * 0.01));
    capacity_ = maximumFrames;
    // Four bands × two channels × maximumFrames; process() clamps each call to this capacity.
    bands_.assign(size_t(bandCount) * 2 * maximumFrames, 0.0f);
    reset();
}

void MultibandCompressor::reset()
{
    for (Split& s : splits_)
        for (int i = 0; i < 2; ++i) {
            s.low[i].reset();
            s.high[i].reset();
        }
    allPass2_.reset();
    allPass3_.reset();
    allPass3b_.reset();
    for (RmsDetector& d : detectors_) d.reset();
    // With nothing applied, the next process() takes its gains at once instead of fading to them.
    hasApplied_ = false;
    fadeRemaining_ = 0;
}

void MultibandCompressor::configure(const Settings& settings)
{
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 2; ++i) {
            // Each split runs two identical filters in series per side, each keeping its own
            // memory.
            splits_[k].low[i].setCoefficients(settings.lowPass[k]);
            splits_[k].high[i].setCoefficients(settings.highPass[k]);
        }
    }
    allPass2_.setCoefficients(settings.allPass2);
    allPass3_.setCoefficients(settings.allPass3);
    // Same coefficients as allPass3_ but separate memory, as it filters a different band.
    allPass3b_.setCoefficients(settings.allPass3);
    for (RmsDetector& d : detectors_) d.configure(settings.detector);
}

void MultibandCompressor::process(float* const* channels, uint32_t channelCount, uint32_t frames)
{
    channelCount = std::min(channelCount, 2u);
    frames = std::min(frames, capacity_);
    // New settings are adopted only at a call's start, so one call never mixes two filter sets.
    if (settings_.acquire()) configure(settings_.current());
    const Settings& settings = settings_.current();
    const float pre = settings.preGain;
    const float post = settings.postGain;
    // Band-major, then channel: band b of channel ch starts at (b·2 + ch)·capacity, so band 2 of
    // channel 1 at capacity 512 starts at 2560.
    auto band = [&](uint32_t b, uint32_t ch) { return &bands_[(size_t(b) * 2 + ch) * capacity_]; };

    for (uint32_t ch = 0; ch < channelCount; ++ch) {
        float* x = channels[ch];
        float* b1 = band(0, ch);
        float* b2 = band(1, ch);
        float* b3 = band(2, ch);
        float* b4 = band(3, ch);
        for (uint32_t i = 0; i < frames; ++i) x[i] *= pre;
        // Lowest band, all-passed through the two upper crossovers to stay in phase.
        splits_[0].low[0].process(x, b1, frames, ch);
        splits_[0].low[1].process(b1, frames, ch);
        allPass2_.process(b1, frames, ch);
        allPass3_.process(b1, frames, ch);
        // Rest above crossover 1, kept in b4 for now.
        splits_[0].high[0].process(x, b4, frames, ch);
        splits_[0].high[1].process(b4, frames, ch);
        // From b4, the part below crossover 2 goes to b2 and b4 is high-passed in place; crossover
        // 3 then splits off b3 the same way, leaving b4 above crossover 3. b2 is all-passed at
        // crossover 3, the split it never goes through.
        splits_[1].low[0].process(b4, b2, frames, ch);
        splits_[1].low[1].process(b2, frames, ch);
        allPass3b_.process(b2, frames, ch);
        splits_[1].high[0].process(b4, frames, ch);
        splits_[1].high[1].process(b4, frames, ch);
        splits_[2].low[0].process(b4, b3, frames, ch);
        splits_[2].low[1].process(b3, frames, ch);
        splits_[2].high[0].process(b4, frames, ch);
        splits_[2].high[1].process(b4, frames, ch);
    }

    const Gains gains = gainsOf(settings);
    // A change starts a fresh fade from the gains applied last call, even while a fade is still
    // running; the first call after reset never fades.
    if (hasApplied_ && !(gains == applied_)) {
        fadingFrom_ = applied_;
        fadeRemaining_ = fadeFrames_;
    }
    applied_ = gains;
    hasApplied_ = true;
    // The frames of this call inside the fade: with 480 to go, a 512-frame call fades all 480,
    // while 64-frame calls need eight calls to finish.
    const uint32_t fading = std::min(fadeRemaining_, frames);
    for (uint32_t b = 0; b < bandCount; ++b)
        compressBand(b, band(b, 0), band(b, channelCount > 1 ? 1 : 0), channelCount, frames, fading);

    for (uint32_t ch = 0; ch < channelCount; ++ch) {
        float* x = channels[ch];
        const float* b1 = band(0, ch);
        const float* b2 = band(1, ch);
        const float* b3 = band(2, ch);
        const float* b4 = band(3, ch);
        for (uint32_t i = 0; i < frames; ++i) x[i] = (b1[i] + b2[i] + b3[i] + b4[i]) * post;
        // During a fade the first frames are rebuilt with the post gain ramped by toward = 1 −
        // (remaining − i)/fadeFrames: with 480 of 480 left, frame 0 uses the old gain and each
        // frame moves 1/480 closer to the new one.
        if (fading > 0 && fadingFrom_.post != post) {
            const float step = 1.0f / float(fadeFrames_);
            for (uint32_t i = 0; i < fading; ++i) {
                const float toward = 1.0f - float(fadeRemaining_ - i) * step;
                x[i] = (b1[i] + b2[i] + b3[i] + b4[i]) * (fadingFrom_.post + (post - fadingFrom_.post) * toward);
            }
        }
    }
    // Lowered only after both the bands and the output have used this call's remaining count.
    fadeRemaining_ -= fading;
}

void MultibandCompressor::compressBand(uint32_t b, float* l, float* r, uint32_t channelCount, uint32_t frames,
                                       uint32_t fading)
{
    // ln(10)/20, so exp(dB × this) equals 10^(dB/20).
    constexpr float ln10Over20 = 0.11512925465f;
    const CompressorCurve& curve = applied_.curves[b];
    const float gainDB = applied_.bandDB[b];
    RmsDetector& d = detectors_[b];
    // For a neutral curve outside a fade, only the band gain is applied, and only when it is not 0
    // dB.
    if (curve.isNeutral() && fading == 0) {
        // Keep the detector following the signal, so a later change starts from its level.
        for (uint32_t i = 0; i < frames; ++i) d.follow(std::max(l[i] * l[i], r[i] * r[i]));
        d.settle();
        if (gainDB != 0) {
            const float g = applied_.bandGains[b];
            for (uint32_t i = 0; i < frames; ++i) l[i] *= g;
            if (channelCount > 1)
                for (uint32_t i = 0; i < frames; ++i) r[i] *= g;
        }
    } else {
        const CompressorCurve& from = fadingFrom_.curves[b];
        const float fromDB = fadingFrom_.bandDB[b];
        const float step = 1.0f / float(fadeFrames_);
        for (uint32_t i = 0; i < frames; ++i) {
            // The detector hears the louder of the two channels' squares, so both channels get the
            // same gain; in mono r is l.
            const float level = d.next(std::max(l[i] * l[i], r[i] * r[i]));
            float g = std::exp((curve.gainDB(level) + gainDB) * ln10Over20);
            if (i < fading) {
                const float old = std::exp((from.gainDB(level) + fromDB) * ln10Over20);
                // Inside the fade the linear gain moves from the old curve and band gain to the
                // new ones on the same ramp as the post gain.
                g = old + (g - old) * (1.0f - float(fadeRemaining_ - i) * step);
            }
            l[i] *= g;
            if (channelCount > 1) r[i] *= g;
        }
    }
    d.flush();
}

}  // namespace quorel
