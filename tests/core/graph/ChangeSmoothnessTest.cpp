#include "AudioGraph.h"
#include "BuiltInPresets.h"
#include "GraphTestSupport.h"
#include "HeadphoneCatalog.h"
#include "PCMBuffer.h"
#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace quorel {
namespace {

constexpr uint32_t graphCycle = 1024;
constexpr double sineAmplitude = 0.25;

// The whole graph in real-time mode, fed a steady stereo sine and rendered in cycles of 1024
// frames; the left output is kept.
class SineThroughGraph {
public:
    SineThroughGraph(double rate, double hz, const DSPSettings& settings) : rate_(rate), hz_(hz)
    {
        const AudioFormat stereo = AudioFormat::standard(rate, 2);
        auto block = [this](uint32_t frames) -> const AudioBufferList* {
            for (uint32_t i = 0; i < frames; ++i, ++phase_)
                left_[i] = right_[i] =
                    float(sineAmplitude * std::sin(2 * std::numbers::pi * hz_ * double(phase_ % 441000) / rate_));
            list_.numberBuffers = 2;
            list_.buffers[0] = {1, frames * 4, left_.data()};
            list_.buffers[1] = {1, frames * 4, right_.data()};
            return &list_;
        };
        graph_ = std::make_unique<AudioGraph>(stereo, AudioGraph::Mode::realtime(stereo, block), false);
        graph_->apply(settings);
        graph_->prepare();
        EXPECT_FALSE(graph_->engine().start());
        out_ = PCMBuffer::make(stereo, graphCycle);
        out_->setFrameLength(graphCycle);
    }
    ~SineThroughGraph() { graph_->stop(); }
    SineThroughGraph(const SineThroughGraph&) = delete;
    SineThroughGraph& operator=(const SineThroughGraph&) = delete;

    AudioGraph& graph() { return *graph_; }
    const std::vector<float>& output() const { return output_; }
    // Renders whole cycles for at least `seconds`.
    void run(double seconds)
    {
        Status error = 0;
        for (auto n = size_t(std::ceil(seconds * rate_ / graphCycle)); n > 0; --n) {
            EXPECT_EQ(graph_->engine().renderRealtime(graphCycle, out_->mutableAudioBufferList(), &error),
                      ManualRenderingStatus::success);
            output_.insert(output_.end(), out_->channel(0), out_->channel(0) + graphCycle);
        }
    }

private:
    double rate_, hz_;
    uint64_t phase_ = 0;
    std::vector<float> left_ = std::vector<float>(AudioGraph::maximumFrames);
    std::vector<float> right_ = std::vector<float>(AudioGraph::maximumFrames);
    AudioBufferList list_;
    std::unique_ptr<AudioGraph> graph_;
    std::unique_ptr<PCMBuffer> out_;
    std::vector<float> output_;
};

// The largest step of x[from, to) over the largest a sine of `hz` makes at the level x has
// around it (the peak of the period the step lies in and of the periods on either side), so that
// a level moving smoothly through a louder one is no step.
double stepOverOwn(const std::vector<float>& x, size_t from, size_t to, double rate, double hz)
{
    const auto period = size_t(std::ceil(rate / hz));
    const size_t first = from - period;
    std::vector<double> peaks;
    for (size_t start = first; start < to + period && start < x.size(); start += period) {
        double peak = 0;
        for (size_t i = start; i < std::min(start + period, x.size()); ++i)
            peak = std::max(peak, double(std::fabs(x[i])));
        peaks.push_back(peak);
    }
    const double perUnit = 2 * std::sin(std::numbers::pi * hz / rate);
    double worst = 0;
    for (size_t i = from; i < to; ++i) {
        const size_t k = (i - first) / period;
        const double level = std::max({peaks[k - 1], peaks[k], k + 1 < peaks.size() ? peaks[k + 1] : 0.0});
        worst = std::max(worst, double(std::fabs(x[i] - x[i - 1])) / std::max(level * perUnit, 1e-9));
    }
    return worst;
}

// How a change at frame `at` (a cycle boundary) came out, up to `end`: its largest step over the
// sine's own at the level around it, relative to that of the steady sound before and after it
// (drive and the limiter make a steady sound's own steps larger than a sine's); its residual
// outside the sine's band (`outside`) over the 100 ms from the change, in dB under the quieter
// steady output, and the steady residual around it; how far the sine's level (the peak of each
// 2 ms or period) strays beyond the steady levels on either side, in dB; the longest run of zeros.
struct ChangeHeard {
    double step = 0;
    double residualDB = 0;
    double steadyDB = 0;
    double strayDB = 0;
    size_t zeros = 0;
};

ChangeHeard hearChange(const std::vector<float>& x, const std::vector<double>& outside, size_t at, size_t end,
                       double rate, double hz)
{
    const auto tenth = size_t(rate / 10);
    ChangeHeard h;
    h.step = stepOverOwn(x, at, end, rate, hz)
             / std::max(stepOverOwn(x, at - tenth, at, rate, hz), stepOverOwn(x, end - tenth, end, rate, hz));
    const auto peak = [&](size_t from, size_t to) {
        double largest = 0;
        for (size_t i = from; i < to; ++i) largest = std::max(largest, double(std::fabs(x[i])));
        return largest;
    };
    const double before = peak(at - tenth, at), after = peak(end - tenth, end);
    const double level = std::min(before, after);
    const auto dB = [&](double v) { return 20 * std::log10(std::max(v, 1e-12) / level); };
    h.residualDB = dB(test::peakOf(outside, at, at + tenth));
    h.steadyDB = dB(std::max(test::peakOf(outside, at - tenth, at), test::peakOf(outside, end - tenth, end)));
    const size_t window = size_t(std::ceil(rate / hz)) * size_t(std::ceil(0.002 * hz));
    for (size_t i = at; i + window <= end; i += window) {
        const double p = peak(i, i + window);
        h.strayDB = std::max({h.strayDB, test::dB(p / std::max(before, after)), test::dB(level / p)});
    }
    for (size_t i = at, run = 0; i < end; ++i) {
        run = x[i] == 0 ? run + 1 : 0;
        h.zeros = std::max(h.zeros, run);
    }
    return h;
}

// A change is smooth when no step exceeds the sine's own by more than a fifth (a filter moving
// under a deep tone turns its phase, for a moment a slightly higher tone), nothing outside the
// tone's band comes within 40 dB of it (or within 3 dB of what the settings on either side leave
// there steadily, drive and bass harmonics being such), and no run of zeros appears; with
// `between`, its level also goes no more than 0.5 dB beyond those on either side (a change of
// filters alone, where no dynamics move the level on their own time).
// QUOREL_CHANGE_FIGURES=1 prints every change's figures.
void expectSmooth(const ChangeHeard& h, const std::string& what, bool between = false)
{
    EXPECT_LT(h.step, 1.2) << what;
    EXPECT_LT(h.residualDB, std::max(-40.0, h.steadyDB + 3)) << what << " (steady " << h.steadyDB << " dB)";
    EXPECT_TRUE(!between || h.strayDB < 0.5) << what << " (" << h.strayDB << " dB beyond)";
    EXPECT_LT(h.zeros, 16u) << what;
    if (std::getenv("QUOREL_CHANGE_FIGURES"))
        std::printf("%-48s step %5.2f  residual %7.1f dB (steady %7.1f)  stray %5.2f dB  zeros %zu\n", what.c_str(),
                    h.step, h.residualDB, h.steadyDB, h.strayDB, h.zeros);
}

HeadphoneProfile testProfile(int variant)
{
    HeadphoneProfile p;
    p.id = QStringLiteral("import.test");
    if (variant == 0) {
        p.preampDB = -6;
        p.filters = {
            {HeadphoneFilter::Kind::lowShelf, 105, 5.5f, 0.7f}, {HeadphoneFilter::Kind::peak, 60, -2.5f, 0.5f},
            {HeadphoneFilter::Kind::peak, 200, -4, 0.9f},       {HeadphoneFilter::Kind::peak, 1000, 3, 1.4f},
            {HeadphoneFilter::Kind::peak, 3300, 5, 2},          {HeadphoneFilter::Kind::peak, 8800, 5.1f, 1.42f},
            {HeadphoneFilter::Kind::highShelf, 10000, -4, 0.7f}};
    } else {
        p.preampDB = -3;
        p.filters = {{HeadphoneFilter::Kind::peak, 40, 3, 1},
                     {HeadphoneFilter::Kind::lowShelf, 180, -3, 0.7f},
                     {HeadphoneFilter::Kind::highShelf, 900, 2, 0.7f},
                     {HeadphoneFilter::Kind::peak, 2500, -3, 4}};
    }
    return p;
}

// Settings with a profile of the catalog.
std::function<void(DSPSettings&)> catalogProfile(const char* id)
{
    return [id](DSPSettings& s) { s.headphoneProfile = HeadphoneCatalog::profile(QString::fromLatin1(id)); };
}

struct SettingsChange {
    const char* name;
    std::function<void(DSPSettings&)> from;
    std::function<void(DSPSettings&)> to;
};

DSPSettings settingsMadeBy(const std::function<void(DSPSettings&)>& edit)
{
    DSPSettings s;
    edit(s);
    return s;
}

void expectSmoothChanges(const std::vector<SettingsChange>& changes, const char* variant, bool between = false)
{
    for (const double rate : {44100.0, 48000.0}) {
        for (const double hz : {60.0, 200.0, 1000.0, 5000.0}) {
            for (const SettingsChange& c : changes) {
                SineThroughGraph sine(rate, hz, settingsMadeBy(c.from));
                sine.run(0.6);
                const size_t at = sine.output().size();
                sine.graph().apply(settingsMadeBy(c.to));
                sine.run(0.6);
                const std::vector<float>& x = sine.output();
                expectSmooth(hearChange(x, test::outsideBand(x, rate, hz), at, x.size(), rate, hz),
                             std::string(variant) + c.name + " " + std::to_string(int(rate)) + " Hz, "
                                 + std::to_string(int(hz)) + " Hz sine",
                             between);
            }
        }
    }
}

// Boost, limiter, Auto level, the equalizer (one band, and all of them at once), bass cut, bass
// harmonics and drive: each moved, switched on and off, through the whole graph.
TEST(ChangeSmoothness, EverySettingMovesWithoutAStepOrAGap)
{
    const auto loud = [](DSPSettings& s) { s.boostDB = 12; };
    // Limiting (boosted by 12 dB) with a ceiling or a release time.
    const auto ceiling = [](float dB) {
        return [dB](DSPSettings& s) {
            s.boostDB = 12;
            s.limiterCeilingDB = dB;
        };
    };
    const auto release = [](float ms) {
        return [ms](DSPSettings& s) {
            s.boostDB = 12;
            s.limiterReleaseMS = ms;
        };
    };
    const std::vector<SettingsChange> changes = {
        {"boost 0 -> 12 dB", [](DSPSettings&) {}, loud},
        {"boost 12 -> 0 dB", loud, [](DSPSettings&) {}},
        {"band 1 kHz +12 -> 0", [](DSPSettings& s) { s.bands[17] = 12; }, [](DSPSettings&) {}},
        {"band 63 Hz -12 -> 0", [](DSPSettings& s) { s.bands[5] = -12; }, [](DSPSettings&) {}},
        {"band 63 Hz +12 -> -12", [](DSPSettings& s) { s.bands[5] = 12; }, [](DSPSettings& s) { s.bands[5] = -12; }},
        {"all bands +6 -> -6", [](DSPSettings& s) { s.bands.assign(31, 6); },
         [](DSPSettings& s) { s.bands.assign(31, -6); }},
        {"bass cut off -> 150 Hz", [](DSPSettings&) {}, [](DSPSettings& s) { s.highPassHz = 150; }},
        {"bass cut 150 -> 80 Hz", [](DSPSettings& s) { s.highPassHz = 150; },
         [](DSPSettings& s) { s.highPassHz = 80; }},
        {"bass harmonics 0 -> 1", [](DSPSettings&) {}, [](DSPSettings& s) { s.bassHarmonics = 1; }},
        {"bass harmonics 1 -> 0", [](DSPSettings& s) { s.bassHarmonics = 1; }, [](DSPSettings&) {}},
        {"drive 0 -> 1", [](DSPSettings&) {}, [](DSPSettings& s) { s.driveAmount = 1; }},
        {"drive 1 -> 0", [](DSPSettings& s) { s.driveAmount = 1; }, [](DSPSettings&) {}},
        {"ceiling -0.1 -> -3 dB (limiting)", ceiling(-0.1f), ceiling(-3)},
        {"ceiling -3 -> -0.1 dB (limiting)", ceiling(-3), ceiling(-0.1f)},
        {"release 300 -> 10 ms (limiting)", release(300), release(10)},
        {"auto level off -> on", [](DSPSettings&) {}, [](DSPSettings& s) { s.levelerStrength = 1; }},
        {"auto level on -> off", [](DSPSettings& s) { s.levelerStrength = 1; }, [](DSPSettings&) {}},
    };
    expectSmoothChanges(changes, "");
}

// A headphone profile in, out, or in place of another: the old profile fades out as the new one
// fades in, the level between the two profiles' own.
TEST(ChangeSmoothness, HeadphoneProfilesCrossfade)
{
    const std::vector<SettingsChange> changes = {
        {"headphones off -> A", [](DSPSettings&) {}, [](DSPSettings& s) { s.headphoneProfile = testProfile(0); }},
        {"headphones A -> B", [](DSPSettings& s) { s.headphoneProfile = testProfile(0); },
         [](DSPSettings& s) { s.headphoneProfile = testProfile(1); }},
        {"headphones B -> off", [](DSPSettings& s) { s.headphoneProfile = testProfile(1); }, [](DSPSettings&) {}},
        {"headphones HD 650 -> HD 600", catalogProfile("autoeq.sennheiser-hd-650"),
         catalogProfile("autoeq.sennheiser-hd-600")},
        {"headphones HD 600 -> HD 650", catalogProfile("autoeq.sennheiser-hd-600"),
         catalogProfile("autoeq.sennheiser-hd-650")},
    };
    expectSmoothChanges(changes, "", true);
}

// The Loudness compressor's curve and make-up gain, single and multiband.
TEST(ChangeSmoothness, LoudnessMovesWithoutAStep)
{
    const std::vector<SettingsChange> changes = {
        {"loudness 0 -> 1", [](DSPSettings&) {}, [](DSPSettings& s) { s.loudness = 1; }},
        {"loudness 1 -> 0", [](DSPSettings& s) { s.loudness = 1; }, [](DSPSettings&) {}},
        {"loudness 0.3 -> 0.8", [](DSPSettings& s) { s.loudness = 0.3f; }, [](DSPSettings& s) { s.loudness = 0.8f; }},
    };
    expectSmoothChanges(changes, "");
    const test::ScopedEnvironment multiband("QUOREL_MULTIBAND", "1");
    expectSmoothChanges(changes, "multiband ");
}

// Original / Processed, and the blind test's switch (with its level trim), in both directions.
TEST(ChangeSmoothness, ComparisonSwitchCrossfades)
{
    for (const double rate : {44100.0, 48000.0}) {
        for (const double hz : {60.0, 200.0, 1000.0}) {
            for (const float trim : {0.0f, -3.0f}) {
                DSPSettings s;
                s.bands[5] = 6;
                s.bands[17] = -6;
                s.highPassHz = 80;
                s.comparisonTrimDB = trim;
                SineThroughGraph sine(rate, hz, s);
                sine.run(0.6);
                size_t at[2] = {};
                for (const bool processed : {false, true}) {
                    at[processed] = sine.output().size();
                    sine.graph().setProcessed(processed);
                    sine.run(0.6);
                }
                const std::vector<float>& x = sine.output();
                const std::vector<double> outside = test::outsideBand(x, rate, hz);
                const std::string what = "trim " + std::to_string(int(trim)) + " dB, " + std::to_string(int(rate))
                                         + " Hz, " + std::to_string(int(hz)) + " Hz sine: ";
                expectSmooth(hearChange(x, outside, at[0], at[1], rate, hz), what + "processed -> original");
                expectSmooth(hearChange(x, outside, at[1], x.size(), rate, hz), what + "original -> processed");
            }
        }
    }
}

// Every built-in preset in turn (and back to Neutral), each switch smooth; a preset applied
// again changes nothing, to the bit.
TEST(ChangeSmoothness, PresetSwitchesAreSmoothAndReapplyingChangesNothing)
{
    const std::vector<SoundPreset>& presets = BuiltInPresets::all();
    for (const double rate : {44100.0, 48000.0}) {
        for (const double hz : {60.0, 200.0, 1000.0, 5000.0}) {
            DSPSettings settings;
            SineThroughGraph sine(rate, hz, settings), twin(rate, hz, settings);
            sine.run(0.6);
            twin.run(0.6);
            std::vector<std::pair<size_t, std::string>> switches;
            for (size_t k = 0; k <= presets.size(); ++k) {
                const SoundPreset& next = k < presets.size() ? presets[k] : BuiltInPresets::neutral();
                settings = next.applied(settings);
                switches.emplace_back(sine.output().size(), next.id.toStdString());
                sine.graph().apply(settings);
                twin.graph().apply(settings);
                sine.run(0.4);
                twin.run(0.4);
                const size_t again = sine.output().size();
                sine.graph().apply(settings);
                sine.run(0.2);
                twin.run(0.2);
                ASSERT_EQ(sine.output(), twin.output()) << next.id.toStdString() << " applied again, from frame "
                                                        << again << ", " << rate << " Hz, " << hz << " Hz sine";
            }
            const std::vector<float>& x = sine.output();
            const std::vector<double> outside = test::outsideBand(x, rate, hz);
            for (size_t k = 0; k < switches.size(); ++k) {
                const size_t end = k + 1 < switches.size() ? switches[k + 1].first : x.size();
                expectSmooth(hearChange(x, outside, switches[k].first, end, rate, hz),
                             "to " + switches[k].second + ", " + std::to_string(int(rate)) + " Hz, "
                                 + std::to_string(int(hz)) + " Hz sine");
            }
        }
    }
}

}  // namespace
}  // namespace quorel
