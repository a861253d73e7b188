/*
 * Builds and drives a manually rendered audio processing graph. The constructor checks the source
 * format, creates the effect units and enables offline or real-time rendering. It then wires a
 * processed path and a delayed dry path into the two inputs of `sum_` and puts every unit at rest.
 * apply() sanitizes settings and writes them into the equalizers, effects and compressor, checking
 * each compressor parameter against ranges that are read once per unit and cached. prepare() sums
 * the effect latencies and delays the dry path by the same number of frames, so the two paths line
 * up at the sum. The remaining methods set the sum's input volumes or the output gain, or read
 * meters and spectra back from the utility units.
 */
#include "AudioGraph.h"

#include "AudioComponentRegistry.h"
#include "AudioFailure.h"
#include "DiagnosticOutput.h"
#include "DynamicsProcessorUnit.h"
#include "LocalizedMessage.h"
#include "MultibandCompressorUnit.h"
#include "PlatformFailure.h"
#include "PlatformUnits.h"
#include "QREffects.h"
#include "ShortestDecimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace quorel {

namespace {

// Look-ahead handed to the limiter in both configureEffects() and apply(), beside a release
// converted from milliseconds to seconds.
constexpr float defaultLookahead = 0.005f;

// The key is also the message text: `{0}`-style placeholders in it are filled from `arguments` in
// order.
AudioFailure failure(const char* key, const QStringList& arguments = {})
{
    return AudioFailure::localized(LocalizedMessage(QString::fromUtf8(key), arguments));
}

// Wraps a fresh equalizer with `bands` bands; the constructor uses 1 for the high-pass, 31 for the
// graphic equalizer and 12 for headphone correction.
std::unique_ptr<UnitNode<EqualizerUnit>> equalizerNode(uint32_t bands)
{
    return std::make_unique<UnitNode<EqualizerUnit>>(std::make_unique<EqualizerUnit>(bands));
}

// True only for an exact match: an unset variable, or "10" where "1" is wanted, gives false.
bool environmentIs(const char* name, const char* value)
{
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

// The whole text as a number ("6", "-1.5", "+2", "1e1"), in the C locale; nothing otherwise.
std::optional<float> environmentFloat(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    // from_chars rejects a leading '+', so one is skipped; "+-1" keeps its '+', which then fails
    // to parse instead of being read as -1.
    const char* begin = v + (*v == '+' && v[1] != '-' ? 1 : 0);
    const char* end = v + std::strlen(v);
    float value = 0;
    const auto result = std::from_chars(begin, end, value);
    // Trailing text such as "6dB" leaves ptr short of end, and an out-of-range value sets ec; both
    // give nothing.
    if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
    return value;
}

}  // namespace

// The initializer list creates the three equalizers; every other unit is created in createUnits().
// The body's steps must run in this order, since each reads state that the one before it sets.
AudioGraph::AudioGraph(const AudioFormat& sourceFormat, Mode mode, bool analyse)
    : engine_(std::make_unique<AudioEngine>()), highPass_(equalizerNode(1)), equalizer_(equalizerNode(31)),
      headphoneEQ_(equalizerNode(12))
{
    const double rate = sourceFormat.sampleRate;
    // The comparisons on the rate are negated, so a NaN rate fails both and is rejected. For
    // example, 44100 Hz passes and 4000 Hz throws.
    if (sourceFormat.channelCount < 1 || sourceFormat.channelCount > 2 || !(rate >= 8000) || !(rate <= 192000))
        throw failure("Unsupported format: use mono or stereo audio between 8 and 192 kHz.");
    // Everything after `input_` runs in stereo at the source's rate, even for a mono source, which
    // connects to `input_` in its own format.
    format_ = AudioFormat::standard(rate, 2);

    createUnits(analyse);
    // In real time, the stretch from `sum_` to the engine's output runs in the device format;
    // offline, it runs in the graph's own format.
    const AudioFormat outputSide = mode.kind == Mode::Kind::realtime ? mode.output : format_;
    // This must come before connectChain(), because it sets `usesPlayer_` and chooses the node the
    // chain reads from. It takes `mode` by reference because it moves the input block out of it.
    AudioNode& source = enableRendering(sourceFormat, mode);
    connectChain(source, sourceFormat, outputSide);
    configureEqualizers(rate);
    configureCompressor(rate);
    configureEffects();

    // Default settings are applied, and the sum is left on the processed path with the default
    // comparison trim.
    apply(DSPSettings());
    setProcessed(true);
}

void AudioGraph::createUnits(bool analyse)
{
    // The compressor is chosen once, here. Only one of `dynamics_` and `multibandCompressor_` is
    // ever created, and compressorNode() relies on `multiband_` to pick the one that exists.
    multiband_ = environmentIs("QUOREL_MULTIBAND", "1");
    // Runs before any unit is instantiated from the registry below.
    registerPlatformUnits();
    if (multiband_)
        multibandCompressor_ = effect<MultibandCompressorUnit>(
            {effectComponentType, MultibandCompressorUnit::subtype, platformManufacturer, 0, 0});
    else
        dynamics_ = effect<DynamicsProcessorUnit>(
            {effectComponentType, DynamicsProcessorUnit::subtype, platformManufacturer, 0, 0});

    limiter_ = effect<QRLimiterUnit>(QRRegisterLimiterUnit());
    bass_ = effect<QRBassUnit>(QRRegisterBassUnit());
    leveler_ = effect<QRLevelerUnit>(QRRegisterLevelerUnit());
    drive_ = effect<QRDriveUnit>(QRRegisterDriveUnit());
    dry_ = effect<QRUtilityUnit>(QRRegisterUtilityUnit());
    output_ = effect<QRUtilityUnit>(QRRegisterUtilityUnit());

    const auto& centres = DSPSettings::frequencies;
    // Only the dry and output stages get analyser bands, and only when `analyse` is true;
    // otherwise they are given a null table and a count of 0.
    for (QRUtilityUnit* unit : {&dryUnit(), &outputUnit()})
        unit->configureSpectrum(analyse ? centres.data() : nullptr, analyse ? uint32_t(centres.size()) : 0);

    // The wet and preamp stages are created after the spectrum setup, so they get no bands.
    wet_ = effect<QRUtilityUnit>(QRRegisterUtilityUnit());
    preamp_ = effect<QRUtilityUnit>(QRRegisterUtilityUnit());
    // The meter reads the rms of the output stage only.
    for (QRUtilityUnit* unit : {&dryUnit(), &wetUnit(), &preampUnit()}) unit->setRmsWanted(false);
}

// Real-time mode feeds the chain from the engine's input node. Offline mode feeds it from
// `player_`, rendering into the graph's own format.
AudioNode& AudioGraph::enableRendering(const AudioFormat& sourceFormat, Mode& mode)
{
    AudioEngine& engine = *engine_;
    if (mode.kind == Mode::Kind::realtime) {
        // The pull graph does not convert rates: the device side runs at the source's rate.
        if (mode.output.channelCount != 2 || !mode.output.isStandard() || !sourceFormat.isStandard()
            || mode.output.sampleRate != sourceFormat.sampleRate)
            throw failure("Unexpected real-time format.");
        if (const Status s =
                engine.enableManualRenderingMode(ManualRenderingMode::realtime, mode.output, maximumFrames))
            throw platformFailure(s);
        // The input block is moved into the input node, which leaves `mode.inputBlock` empty.
        if (!engine.inputNode().setManualRenderingInputPCMFormat(sourceFormat, std::move(mode.inputBlock)))
            throw failure("The audio engine rejected the real-time input.");
        usesPlayer_ = false;
        return engine.inputNode();
    }
    if (const Status s = engine.enableManualRenderingMode(ManualRenderingMode::offline, format_, maximumFrames))
        throw platformFailure(s);
    usesPlayer_ = true;
    return player_;
}

// Attaches every node first and then connects them. `input_` fans out to the dry and processed
// paths, and the two paths rejoin at `sum_`.
void AudioGraph::connectChain(AudioNode& source, const AudioFormat& sourceFormat, const AudioFormat& outputSide)
{
    AudioEngine& engine = *engine_;
    // The player is attached only offline; in real time the source is the engine's own input node.
    if (usesPlayer_) engine.attach(player_);
    for (AudioNode* node : {static_cast<AudioNode*>(&input_), static_cast<AudioNode*>(bass_.get()),
                            static_cast<AudioNode*>(highPass_.get()), static_cast<AudioNode*>(leveler_.get()),
                            static_cast<AudioNode*>(preamp_.get()), static_cast<AudioNode*>(&compressorNode()),
                            static_cast<AudioNode*>(equalizer_.get()), static_cast<AudioNode*>(headphoneEQ_.get()),
                            static_cast<AudioNode*>(drive_.get()), static_cast<AudioNode*>(limiter_.get()),
                            static_cast<AudioNode*>(dry_.get()), static_cast<AudioNode*>(wet_.get()),
                            static_cast<AudioNode*>(&sum_), static_cast<AudioNode*>(output_.get())})
        engine.attach(*node);

    engine.connect(source, input_, sourceFormat);
    // Output bus 0 of `input_` feeds both `dry_` and `bass_`, so the two paths start from the same
    // signal.
    engine.connect(input_, {{dry_.get(), 0}, {bass_.get(), 0}}, 0, format_);
    engine.connect(*bass_, *highPass_, format_);
    engine.connect(*highPass_, *leveler_, format_);
    engine.connect(*leveler_, *preamp_, format_);
    engine.connect(*preamp_, compressorNode(), format_);
    engine.connect(compressorNode(), *equalizer_, format_);
    engine.connect(*equalizer_, *headphoneEQ_, format_);
    engine.connect(*headphoneEQ_, *drive_, format_);
    engine.connect(*drive_, *limiter_, format_);
    engine.connect(*limiter_, *wet_, format_);
    // Dry enters `sum_` on bus 0 and wet on bus 1. This is the order of the {dry, wet} pairs given
    // to setInputVolumes().
    engine.connect(*dry_, sum_, 0, 0, format_);
    engine.connect(*wet_, sum_, 0, 1, format_);
    engine.connect(sum_, *output_, outputSide);
    engine.connect(*output_, engine.mainMixerNode(), outputSide);
    engine.connect(engine.mainMixerNode(), engine.outputNode(), outputSide);

    // The main mixer is held at unity, so audibility is governed by the output unit's gain alone.
    engine.mainMixerNode().setOutputVolume(1.0f);
}

void AudioGraph::configureEqualizers(double rate)
{
    // Only the type is set here; apply() sets the cutoff and the bypass.
    highPassUnit().setType(0, EqualizerUnit::Type::highPass);
    // A headphone profile's peaking filters are the ones its file means: the cookbook's Q form.
    headphoneEQUnit().setPeakingWidth(BiquadCoefficients::Width::quality);
    // The 12 headphone bands start flat and bypassed; applyHeadphoneProfile() fills them in later.
    for (uint32_t i = 0; i < 12; ++i) {
        headphoneEQUnit().setType(i, EqualizerUnit::Type::parametric);
        headphoneEQUnit().setBandwidth(i, 1.0f);
        headphoneEQUnit().setGain(i, 0);
        headphoneEQUnit().setBypass(i, true);
    }
    headphoneEQUnit().setGlobalGain(0);
    // Each band's centre is capped at 0.45 × rate, and the band is bypassed when its centre
    // reaches the Nyquist rate. At 32000 Hz, for example, a centre at or above 16000 Hz is moved
    // to 14400 Hz and bypassed.
    for (uint32_t i = 0; i < 31; ++i) {
        const float fi = DSPSettings::frequencies[i];
        equalizerUnit().setType(i, EqualizerUnit::Type::parametric);
        equalizerUnit().setFrequency(i, std::min(float(0.45 * rate), fi));
        equalizerUnit().setBandwidth(i, DSPSettings::bandwidthOctaves);
        equalizerUnit().setBypass(i, fi >= 0.5 * rate);
    }
}

void AudioGraph::configureCompressor(double rate)
{
    AudioUnit* c = compressorUnit();
    if (multiband_) {
        using M = MultibandCompressor;
        set(c, M::crossover1, 120);
        set(c, M::crossover2, 700);
        set(c, M::crossover3, std::min(float(0.4 * rate), 3000.0f));
        set(c, M::preGain, 0);
        // setTime() converts seconds to whatever time unit the parameter reports.
        setTime(c, M::attackTime, 0.01f);
        setTime(c, M::releaseTime, 0.18f);
        for (uint32_t b = 0; b < M::bandCount; ++b) set(c, M::bandGain1 + b, 0);
    } else {
        using D = DynamicsProcessor;
        set(c, D::expansionRatio, 1.0f);
        // With a ratio of 1, the expansion threshold goes to its lowest value. If its range cannot
        // be read, it is left as the unit set it.
        const QRParameterBounds range = bounds(c, D::expansionThreshold);
        if (range.status == 0) set(c, D::expansionThreshold, range.minimum);
        setTime(c, D::attackTime, 0.01f);
        setTime(c, D::releaseTime, 0.18f);
        set(c, D::overallGain, 0);
    }
}

// Puts the effects at the default settings' ceiling and release, with zero amount for drive, bass
// harmonics and leveler, and unity output gain.
void AudioGraph::configureEffects()
{
    const float ceiling = DSPSettings::linearGain(DSPSettings().limiterCeilingDB);
    limiter_->unit().configureCeiling(ceiling, defaultLookahead, DSPSettings().limiterReleaseMS / 1000);
    drive_->unit().configureAmount(0, ceiling);
    bass_->unit().configureAmount(0);
    leveler_->unit().configureStrength(0, DSPSettings::levelerTargetLUFS);
    outputUnit().setGain(1.0f);
    outputUnit().configureDelay(0, 1.0f);
}

AudioGraph::~AudioGraph() = default;

template <typename Unit>
std::unique_ptr<UnitNode<Unit>> AudioGraph::effect(const AudioComponentDescription& description)
{
    std::unique_ptr<AudioUnit> instance = AudioComponentRegistry::shared().instantiate(description);
    // A null instance and an instance of another class are both refused, and the error reports the
    // subtype number.
    if (!dynamic_cast<Unit*>(instance.get()))
        throw failure("A required audio unit is unavailable ({0}).", {QString::number(description.componentSubType)});
    // Ownership is released only after the check, so a mismatched unit is destroyed by `instance`
    // when the throw leaves.
    return std::make_unique<UnitNode<Unit>>(std::unique_ptr<Unit>(static_cast<Unit*>(instance.release())));
}

EffectNode& AudioGraph::compressorNode() const
{
    if (multiband_) return *multibandCompressor_;
    return *dynamics_;
}

// Ranges are cached per unit and per parameter. Only successful reads (status 0) are stored, so a
// failed read is retried and counted in `boundsReads_` on every call.
QRParameterBounds AudioGraph::bounds(AudioUnit* unit, uint32_t parameter)
{
    // The indexing operator creates the unit's inner map on its first lookup, even if the read
    // then fails.
    auto& cache = parameterBounds_[unit];
    if (const auto found = cache.find(parameter); found != cache.end()) return found->second;
    ++boundsReads_;
    const QRParameterBounds read = QRReadParameterBounds(unit, parameter);
    if (read.status == 0) cache[parameter] = read;
    return read;
}

void AudioGraph::set(AudioUnit* unit, uint32_t parameter, float value)
{
    const QRParameterBounds range = bounds(unit, parameter);
    // NaN, infinities and values outside [minimum, maximum] are all refused before anything
    // reaches the unit. The message carries the parameter, the value, the range, the unit and the
    // status.
    if (range.status != 0 || !std::isfinite(value) || value < range.minimum || value > range.maximum)
        throw failure("Invalid audio parameter: {0}, value {1}, range {2}...{3}, unit {4}, status {5}.",
                      {QString::number(parameter), shortestDecimal(value), shortestDecimal(range.minimum),
                       shortestDecimal(range.maximum), QString::number(range.unit), QString::number(range.status)});
    // A nonzero status from the unit itself is a separate failure.
    if (const Status s = unit->setParameter(parameter, value))
        throw failure("Could not configure the effect ({0}).", {QString::number(s)});
}

void AudioGraph::setTime(AudioUnit* unit, uint32_t parameter, float seconds)
{
    const QRParameterBounds range = bounds(unit, parameter);
    // Only units 4 and 24 are accepted; any other unit, or an unreadable range, throws.
    if (range.status != 0 || (range.unit != 4 && range.unit != 24))
        throw failure("Unexpected time unit in audio effect ({0}).", {QString::number(parameter)});
    // For unit 4 the value is written as given; for unit 24 it is multiplied by 1000, so a release
    // of 0.18 becomes 180.
    float value = range.unit == 4 ? seconds : seconds * 1000;
    // NaN goes to the minimum, and everything else is clamped, including infinities. This means
    // the range check in set() cannot fail on the value.
    value = std::isnan(value) ? range.minimum : std::clamp(value, range.minimum, range.maximum);
    set(unit, parameter, value);
}

void AudioGraph::apply(const DSPSettings& settings)
{
    // Everything below uses the sanitized copy, and that copy is what ends up in `settings_`.
    const DSPSettings s = settings.sanitized();

    {
        // Each equalizer's bands reach the render thread together, as one design.
        const AudioUnit::ParameterUpdate highPass(highPassUnit()), bands(equalizerUnit()), headphone(headphoneEQUnit());
        // The cutoff never goes below 20 Hz. A setting of 0 gives a cutoff of 20 Hz with the band
        // bypassed.
        highPassUnit().setFrequency(0, std::max(s.highPassHz, 20.0f));
        highPassUnit().setBypass(0, s.highPassHz == 0);
        // Bounded by both 31 and the list's size. With a shorter list, the remaining bands keep
        // their previous gains.
        for (uint32_t i = 0; i < 31 && i < s.bands.size(); ++i) equalizerUnit().setGain(i, s.bands[i]);
        applyHeadphoneProfile(s.headphoneProfile);
    }

    preampUnit().setGain(DSPSettings::linearGain(s.boostDB));
    const float ceiling = DSPSettings::linearGain(s.limiterCeilingDB);
    limiter_->unit().configureCeiling(ceiling, defaultLookahead, s.limiterReleaseMS / 1000);
    drive_->unit().configureAmount(s.driveAmount, ceiling);
    bass_->unit().configureAmount(s.bassHarmonics);
    leveler_->unit().configureStrength(s.levelerStrength, DSPSettings::levelerTargetLUFS);

    auto [threshold, headroom, makeupDB] = DSPSettings::compressorSettings(s.loudness);
    // The makeup gain can be overridden from the environment, but only by a value that parses
    // fully and is finite; threshold and headroom are never overridden.
    if (const auto makeup = environmentFloat("QUOREL_MAKEUP"); makeup && std::isfinite(*makeup)) makeupDB = *makeup;
    AudioUnit* c = compressorUnit();
    const AudioUnit::ParameterUpdate together(*c);  // the curve changes as a whole
    if (multiband_) {
        using M = MultibandCompressor;
        // Every band gets the same threshold and headroom.
        for (uint32_t b = 0; b < M::bandCount; ++b) {
            set(c, M::threshold1 + b, threshold);
            set(c, M::headroom1 + b, headroom);
        }
        set(c, M::postGain, makeupDB);
    } else {
        using D = DynamicsProcessor;
        set(c, D::threshold, threshold);
        set(c, D::headroom, headroom);
        set(c, D::overallGain, makeupDB);
    }
    settings_ = s;  // only once every write went through
    // Re-derives the A/B volumes so that a new comparison trim takes effect, unless setPathGains()
    // has taken them over.
    if (!ownPathGains_) setProcessed(processed_);
}

// With no profile, all 12 bands are bypassed at 0 dB and the global gain is 0. Filters beyond the
// twelfth are ignored.
void AudioGraph::applyHeadphoneProfile(const std::optional<HeadphoneProfile>& profile)
{
    const std::vector<HeadphoneFilter> none;
    const std::vector<HeadphoneFilter>& filters = profile ? profile->filters : none;
    const float limit = float(0.45 * format_.sampleRate);
    for (uint32_t i = 0; i < 12; ++i) {
        if (i < filters.size()) {
            const HeadphoneFilter& f = filters[i];
            EqualizerUnit::Type type = EqualizerUnit::Type::parametric;
            if (f.kind == HeadphoneFilter::Kind::lowShelf) type = EqualizerUnit::Type::lowShelf;
            if (f.kind == HeadphoneFilter::Kind::highShelf) type = EqualizerUnit::Type::highShelf;
            // Q is floored at 0.05 so that the division below stays finite.
            const double q = std::max(double(f.q), 0.05);
            // Converts Q to octaves as 2·asinh(1/(2Q))/ln 2, clamped to [0.05, 5]. For example, Q
            // = 1.41 gives about 1.0 octave, and Q = 0.05 gives about 8.65, which is clamped to 5.
            const double octaves = std::clamp(2 * std::asinh(1 / (2 * q)) / std::log(2.0), 0.05, 5.0);
            headphoneEQUnit().setType(i, type);
            // As with the main equalizer, a filter at or above 0.45 × rate is moved down to that
            // limit and bypassed. At 48000 Hz the limit is 21600.
            headphoneEQUnit().setFrequency(i, std::min(limit, f.frequency));
            headphoneEQUnit().setBandwidth(i, float(octaves));
            headphoneEQUnit().setGain(i, f.gainDB);
            headphoneEQUnit().setBypass(i, f.frequency >= limit);
        } else {
            headphoneEQUnit().setBypass(i, true);
            headphoneEQUnit().setGain(i, 0);
        }
    }
    headphoneEQUnit().setGlobalGain(profile ? profile->preampDB : 0.0f);
}

// The engine is prepared before the latencies are read. The summed latency, in seconds, sets how
// many frames the dry path is delayed.
void AudioGraph::prepare()
{
    if (const UnitError e = engine_->prepare()) throw platformFailure(e);
    const EffectNode* order[] = {bass_.get(),        highPass_.get(),   leveler_.get(), equalizer_.get(),
                                 headphoneEQ_.get(), &compressorNode(), drive_.get(),   limiter_.get()};
    double total = 0;
    for (const EffectNode* node : order) total += node->latency();
    reportedLatency_ = total;
    if (environmentIs("QUOREL_LATENCY_DEBUG", "1")) {
        const char* names[] = {"bass", "highPass", "leveler", "eq", "headphoneEQ", "compressor", "drive", "limiter"};
        QString line = QStringLiteral("latency ms ·");
        for (size_t i = 0; i < 8; ++i)
            line += QStringLiteral(" %1 %2").arg(QLatin1String(names[i]), shortestDecimal(order[i]->latency() * 1000));
        diagnosticOutput::printLine(line);
    }
    // Refuses NaN, negative values and totals over one second; the negated form makes a NaN fail.
    if (!std::isfinite(total) || total < 0 || total > 1.0)
        throw failure("Unexpected effect latency. Playback stopped.");
    // For example, 0.0053 s at 48000 Hz is 254.4 frames, which rounds to a 254-frame dry delay.
    const double frames = std::round(total * format_.sampleRate);
    dryUnit().configureDelay(uint32_t(frames), 0);
}

// On the processed path the dry input is silent and the wet input gets the trim gain; on the
// original path the dry input is at unity and the wet input is silent. Calling this hands the
// volumes back from setPathGains().
void AudioGraph::setProcessed(bool processed)
{
    processed_ = processed;
    ownPathGains_ = false;
    sum_.setInputVolumes(
        {processed ? 0.0f : 1.0f, processed ? DSPSettings::linearGain(settings_.comparisonTrimDB) : 0.0f});
}

// The two gains are used as given, with no check. From then on, apply() leaves them alone.
void AudioGraph::setPathGains(float dry, float wet)
{
    ownPathGains_ = true;
    sum_.setInputVolumes({dry, wet});
}

void AudioGraph::setAudible(bool audible) { outputUnit().setGain(audible ? 1.0f : 0.0f); }

void AudioGraph::setAudibleAtOnce() { outputUnit().jumpToGain(1.0f); }

void AudioGraph::setSpectrumWanted(bool wanted)
{
    dryUnit().setSpectrumWanted(wanted);
    outputUnit().setSpectrumWanted(wanted);
}

bool AudioGraph::outputGainHasSettled() const { return outputUnit().gainHasSettled(); }

// Input peak comes from the dry stage's input. Output peak and RMS come from the output stage. The
// mix peak is the output stage's input, which is the sum before the audible gain.
MeterReading AudioGraph::meter()
{
    const QRMeterValues dry = dryUnit().readMeter();
    const QRMeterValues output = outputUnit().readMeter();
    const QRMeterValues preamp = preampUnit().readMeter();
    const QRMeterValues wet = wetUnit().readMeter();
    const float limiterGain = limiter_->unit().readGain();
    const QRLevelerReading leveler = leveler_->unit().reading();
    const float activity = drive_->unit().readActivity();
    MeterReading m{};
    m.inputPeakDB = DSPSettings::decibels(dry.inputPeak);
    m.outputPeakDB = DSPSettings::decibels(output.outputPeak);
    m.outputRMSDB = DSPSettings::decibels(output.rms);
    // Capped at 0, so a limiter gain above unity never shows as a positive reduction.
    m.limiterReductionDB = std::min(DSPSettings::decibels(limiterGain), 0.0f);
    m.guardedSamples = output.guarded;
    // Invalid-sample counts are added up over all four utility stages.
    m.invalidSamples = dry.invalid + preamp.invalid + wet.invalid + output.invalid;
    m.levelerLoudnessLUFS = leveler.loudness;
    m.levelerGainDB = leveler.gainDB;
    m.levelerMeasuring = leveler.measuring;
    m.driveActivity = activity;
    m.mixPeakDB = DSPSettings::decibels(output.inputPeak);
    return m;
}

// Both band arrays are zero-filled first; availability is judged from the dry analyser's count
// alone.
SpectrumReading AudioGraph::spectrum()
{
    SpectrumReading r;
    r.input.assign(31, 0.0f);
    r.output.assign(31, 0.0f);
    const uint32_t n = dryUnit().readSpectrum(r.input.data(), 31);
    outputUnit().readSpectrum(r.output.data(), 31);
    r.available = n != 0;
    return r;
}

AudioGraph::SpectrumStatusPair AudioGraph::spectrumStatus()
{
    return {dryUnit().spectrumStatus(), outputUnit().spectrumStatus()};
}

// The list includes both compressors, and the null check skips the one that was not created. The
// leveler is left out, which is how it keeps its measure and gain.
void AudioGraph::restart() noexcept
{
    const std::initializer_list<EffectNode*> nodes{
        highPass_.get(), equalizer_.get(), headphoneEQ_.get(), dynamics_.get(), multibandCompressor_.get(),
        limiter_.get(),  bass_.get(),      drive_.get(),       dry_.get(),      wet_.get(),
        output_.get(),   preamp_.get()};
    for (EffectNode* node : nodes)
        if (node) node->audioUnit()->reset();
}

void AudioGraph::stop()
{
    // The player is stopped before the engine, and only in offline mode, where it exists in the
    // graph.
    if (usesPlayer_) player_.stop();
    engine_->stop();
    engine_->reset();
    // The output gain is put back to unity, so the graph is audible again when it next starts.
    outputUnit().setGain(1.0f);
}

}  // namespace quorel
