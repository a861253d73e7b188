/*
 * Tests for AudioGraph: which source and real-time formats construction refuses, and how apply
 * maps DSPSettings onto the equalizer, high-pass, headphone and compressor units. It also covers
 * the path gains, the QUOREL_* environment switches read when a graph is built, how often
 * parameter ranges are read, the latency debug line, and the meter of a graph that never rendered.
 * Most tests build an offline graph through offlineGraph, and each builds its own.
 * Environment-dependent tests set or clear variables with ScopedEnvironment before constructing
 * the graph, since the values are read then.
 */
#include "AudioGraph.h"
#include "GraphTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorel {
namespace {

using test::thrownText;

// Compared exactly, so it must match the thrown text character for character for every refused
// source format.
const QString unsupported = "Unsupported format: use mono or stereo audio between 8 and 192 kHz.";

// Offline, standard (deinterleaved) format, stereo and no analysis unless asked; construction
// alone runs the format checks.
AudioGraph offlineGraph(double rate, uint32_t channels = 2, bool analyse = false)
{
    return AudioGraph(AudioFormat::standard(rate, channels), AudioGraph::Mode::offline(), analyse);
}

// The refused cases are 3 and 0 channels, 1 Hz below 8 kHz, 1 Hz above 192 kHz, and a NaN rate.
// The limits themselves (8000 Hz mono, 192000 Hz stereo) must construct with no thrown text.
TEST(AudioGraph, SourceFormatsOutsideMonoStereoAndEightTo192kHzAreRefused)
{
    test::TemporaryHome home;
    // Plain copies: clang 14 cannot capture structured bindings in a lambda.
    for (const auto& format :
         {std::pair{48000.0, 3u}, {48000.0, 0u}, {7999.0, 2u}, {192001.0, 1u}, {std::nan(""), 2u}}) {
        const double rate = format.first;
        const unsigned channels = format.second;
        EXPECT_EQ(thrownText([&] { offlineGraph(rate, channels); }), unsupported)
            << rate << " Hz, " << channels << " channels";
    }
    EXPECT_EQ(thrownText([] { offlineGraph(8000, 1); }), "");
    EXPECT_EQ(thrownText([] { offlineGraph(192000, 2); }), "");
}

TEST(AudioGraph, RealtimeOutputMustBeStereoFloat)
{
    test::TemporaryHome home;
    const auto block = [](uint32_t) -> const AudioBufferList* { return nullptr; };
    EXPECT_EQ(thrownText([&] {
                  AudioGraph g(AudioFormat::standard(48000, 2),
                               AudioGraph::Mode::realtime(AudioFormat::standard(48000, 1), block), false);
              }),
              "Unexpected real-time format.");
    EXPECT_EQ(thrownText([&] {
                  AudioGraph g(AudioFormat::standard(48000, 2),
                               AudioGraph::Mode::realtime(AudioFormat::standard(44100, 2), block), false);
              }),
              "Unexpected real-time format.");
    // This case keeps a standard real-time format and makes the source interleaved instead, and it
    // is refused with the same message.
    AudioFormat interleaved = AudioFormat::standard(48000, 2);
    interleaved.interleaved = true;
    EXPECT_EQ(thrownText([&] {
                  AudioGraph g(interleaved, AudioGraph::Mode::realtime(AudioFormat::standard(48000, 2), block), false);
              }),
              "Unexpected real-time format.");
}

TEST(AudioGraph, EqualizerBandsAtOrAboveNyquistAreBypassed)
{
    // At 32 kHz the Nyquist frequency is 16000 Hz, so band 29 (at it) and band 30 (above it) are
    // bypassed while band 28 at 12500 Hz stays active.
    AudioGraph g32 = offlineGraph(32000);
    const ParametricEqualizer& eq32 = g32.equalizerUnit().equalizer();
    EXPECT_TRUE(eq32.bypass(29));   // 16000 Hz
    EXPECT_TRUE(eq32.bypass(30));   // 20000 Hz
    EXPECT_FALSE(eq32.bypass(28));  // 12500 Hz
    EXPECT_EQ(eq32.frequency(28), 12500.0f);
    AudioGraph g44 = offlineGraph(44100);
    const ParametricEqualizer& eq44 = g44.equalizerUnit().equalizer();
    for (uint32_t i = 0; i < 31; ++i) EXPECT_FALSE(eq44.bypass(i)) << i;
    // At 44.1 kHz no band is bypassed, and the top band reads 19845 Hz, which is 0.45 × 44100,
    // rather than 20000.
    EXPECT_EQ(eq44.frequency(30), 19845.0f);
    EXPECT_EQ(eq44.bandwidth(0), 1.0f / 3.0f);
}

TEST(AudioGraph, BassCutFollowsHighPassHz)
{
    AudioGraph g = offlineGraph(48000);
    DSPSettings s;
    // Default settings put the bass cut at 20 Hz but bypassed; a highPassHz of 80 moves the band
    // and enables it.
    g.apply(s);
    EXPECT_EQ(g.highPassUnit().equalizer().frequency(0), 20.0f);
    EXPECT_TRUE(g.highPassUnit().equalizer().bypass(0));
    EXPECT_EQ(g.highPassUnit().equalizer().type(0), EqualizerUnit::Type::highPass);
    s.highPassHz = 80;
    g.apply(s);
    EXPECT_EQ(g.highPassUnit().equalizer().frequency(0), 80.0f);
    EXPECT_FALSE(g.highPassUnit().equalizer().bypass(0));
}

TEST(AudioGraph, ASettingsChangeLeavesThePathGainsTheOwnerSet)
{
    test::TemporaryHome home;
    AudioGraph graph = offlineGraph(48000);
    // Index 0 is the Original path's gain and index 1 the Processed path's.
    const auto targets = [&] { return std::pair{graph.pathGains()[0], graph.pathGains()[1]}; };
    // The engine's Original: a change of settings (here the trim too) never publishes Processed
    // in between.
    graph.setPathGains(1, 0);
    DSPSettings s;
    s.boostDB = 3;
    s.comparisonTrimDB = -2;
    graph.apply(s);
    EXPECT_EQ(targets(), std::pair(1.0f, 0.0f));
    // Weighed by the graph again once asked to.
    graph.setProcessed(true);
    // Processed again: the Original path is silenced and Processed carries only the trim,
    // 10^(-2/20) ≈ 0.794; the 3 dB boost does not appear in this gain.
    EXPECT_EQ(targets().first, 0.0f);
    EXPECT_NEAR(targets().second, DSPSettings::linearGain(-2), 1e-6f);
}

TEST(AudioGraph, LoudnessDrivesTheDynamicsProcessor)
{
    // QUOREL_MAKEUP is cleared so parameter 6 (make-up) follows loudness rather than an override.
    test::ScopedEnvironment makeup("QUOREL_MAKEUP", nullptr);
    AudioGraph g = offlineGraph(48000);
    AudioUnit* c = g.compressorUnit();
    EXPECT_FALSE(g.multiband());
    EXPECT_EQ(test::parameterOf(c, 0), 0.0f);
    EXPECT_EQ(test::parameterOf(c, 1), 40.0f);
    EXPECT_EQ(test::parameterOf(c, 6), 0.0f);
    EXPECT_EQ(test::parameterOf(c, 2), 1.0f);
    EXPECT_EQ(test::parameterOf(c, 3), -120.0f);  // expansion threshold at its minimum
    EXPECT_EQ(test::parameterOf(c, 4), 0.01f);
    EXPECT_EQ(test::parameterOf(c, 5), 0.18f);
    DSPSettings s;
    s.loudness = 0.5f;
    g.apply(s);
    // Loudness 0.5 moves parameter 0 from 0 to -15, parameter 1 from 40 to 17 and make-up from 0
    // to 3.85.
    EXPECT_FLOAT_EQ(test::parameterOf(c, 0), -15.0f);
    EXPECT_FLOAT_EQ(test::parameterOf(c, 1), 17.0f);
    EXPECT_FLOAT_EQ(test::parameterOf(c, 6), 3.85f);
}

TEST(AudioGraph, MakeupOverrideFromTheEnvironment)
{
    test::TemporaryHome home;
    {
        // A parsable finite override pins make-up at 6 dB, and apply with full loudness leaves it
        // there.
        test::ScopedEnvironment makeup("QUOREL_MAKEUP", "6");
        AudioGraph g = offlineGraph(48000);
        EXPECT_EQ(test::parameterOf(g.compressorUnit(), 6), 6.0f);
        DSPSettings s;
        s.loudness = 1;
        g.apply(s);
        EXPECT_EQ(test::parameterOf(g.compressorUnit(), 6), 6.0f);
    }
    // Text that is not a plain finite number (a word, inf, nan, a leading space, empty) is
    // ignored, so loudness sets make-up as without the variable.
    for (const char* ignored : {"word", "inf", "nan", " 6", ""}) {
        test::ScopedEnvironment makeup("QUOREL_MAKEUP", ignored);
        AudioGraph g = offlineGraph(48000);
        DSPSettings s;
        s.loudness = 0.5f;
        g.apply(s);
        EXPECT_FLOAT_EQ(test::parameterOf(g.compressorUnit(), 6), 3.85f) << ignored;
    }
    // 99 lies outside the parameter's -40...40 range, so construction throws and names the
    // parameter and its range.
    test::ScopedEnvironment makeup("QUOREL_MAKEUP", "99");
    EXPECT_EQ(thrownText([] { offlineGraph(48000); }),
              "Invalid audio parameter: 6, value 99.0, range -40.0...40.0, unit 13, status 0.");
    // In multiband mode the make-up is parameter 1, so the same override fails on that parameter
    // instead.
    test::ScopedEnvironment multiband("QUOREL_MULTIBAND", "1");
    EXPECT_EQ(thrownText([] { offlineGraph(48000); }),
              "Invalid audio parameter: 1, value 99.0, range -40.0...40.0, unit 13, status 0.");
}

TEST(AudioGraph, MultibandOnlyForExactlyOne)
{
    test::ScopedEnvironment makeup("QUOREL_MAKEUP", nullptr);
    // Only the exact text "1" enables multiband; "true", " 1" and "01" leave the single-band
    // processor.
    for (const char* value : {"true", " 1", "01"}) {
        test::ScopedEnvironment multiband("QUOREL_MULTIBAND", value);
        EXPECT_FALSE(offlineGraph(48000).multiband()) << value;
    }
    test::ScopedEnvironment multiband("QUOREL_MULTIBAND", "1");
    AudioGraph g = offlineGraph(8000);
    EXPECT_TRUE(g.multiband());
    AudioUnit* c = g.compressorUnit();
    // Crossovers at 120, 700 and 3000 Hz; the 8 kHz rate keeps the highest below its 4000 Hz
    // Nyquist.
    EXPECT_EQ(test::parameterOf(c, 2), 120.0f);
    EXPECT_EQ(test::parameterOf(c, 3), 700.0f);
    EXPECT_EQ(test::parameterOf(c, 4), 3000.0f);
    DSPSettings s;
    s.loudness = 0.25f;
    g.apply(s);
    for (uint32_t b = 0; b < 4; ++b) {
        // Loudness 0.25 gives each of the four bands the same values: parameters 5 to 8 at -7.5
        // and 9 to 12 at 9.5, with make-up (parameter 1) at 1.225.
        EXPECT_FLOAT_EQ(test::parameterOf(c, 5 + b), -7.5f);
        EXPECT_FLOAT_EQ(test::parameterOf(c, 9 + b), 9.5f);
    }
    EXPECT_FLOAT_EQ(test::parameterOf(c, 1), 1.225f);
}

TEST(AudioGraph, HeadphoneProfileFillsBandsAndBypassesTheRest)
{
    AudioGraph g = offlineGraph(44100);
    HeadphoneProfile p;
    p.preampDB = -6;
    p.filters = {{HeadphoneFilter::Kind::lowShelf, 105, 5, 0.7071f},
                 {HeadphoneFilter::Kind::peak, 20000, 3, 0.01f},
                 {HeadphoneFilter::Kind::highShelf, 19845, -2, 100}};
    DSPSettings s;
    s.headphoneProfile = p;
    g.apply(s);
    const ParametricEqualizer& eq = g.headphoneEQUnit().equalizer();
    EXPECT_EQ(eq.type(0), EqualizerUnit::Type::lowShelf);
    EXPECT_EQ(eq.frequency(0), 105.0f);
    // Q 0.7071 in octaves is 2·asinh(1/(2Q))/ln 2 = 2.885 × 0.6585 ≈ 1.90.
    EXPECT_NEAR(eq.bandwidth(0), 1.90, 0.01);
    EXPECT_FALSE(eq.bypass(0));
    EXPECT_EQ(eq.gain(0), 5.0f);
    // The 20000 Hz peak is moved to 19845 Hz, the 44.1 kHz limit, and bypassed; its Q of 0.01
    // appears as the 5-octave bandwidth.
    EXPECT_EQ(eq.frequency(1), 19845.0f);
    EXPECT_TRUE(eq.bypass(1));
    EXPECT_EQ(eq.bandwidth(1), 5.0f);
    EXPECT_EQ(eq.type(2), EqualizerUnit::Type::highShelf);
    EXPECT_TRUE(eq.bypass(2));  // exactly at the limit
    // Q 100 is sanitized to 20 first: 2 asinh(1/40) / ln 2 octaves, above the 0.05 clamp.
    EXPECT_NEAR(eq.bandwidth(2), 2 * std::asinh(1.0 / 40) / std::log(2.0), 1e-6);
    // Bands beyond the profile's three filters are bypassed with zero gain, and the preamp becomes
    // the unit's global gain.
    for (uint32_t i = 3; i < 12; ++i) {
        EXPECT_TRUE(eq.bypass(i)) << i;
        EXPECT_EQ(eq.gain(i), 0.0f) << i;
    }
    EXPECT_EQ(eq.globalGain(), -6.0f);
    // Settings without a profile bypass all 12 bands and reset the global gain to 0.
    g.apply(DSPSettings());
    for (uint32_t i = 0; i < 12; ++i) EXPECT_TRUE(eq.bypass(i)) << i;
    EXPECT_EQ(eq.globalGain(), 0.0f);
}

// A profile's peak is heard as its file means it (the cookbook filter with the file's Q: at
// 6 kHz +1.80 dB at 44.1 kHz, +1.88 at 48 kHz, not +2.50 and +2.46) at every rate; the 31-band
// equalizer keeps the octaves form its page draws.
TEST(AudioGraph, HeadphonePeaksAreTheFilesFilters)
{
    for (const auto& [rate, expected] : {std::pair{44100.0, 1.800}, std::pair{48000.0, 1.877}}) {
        AudioGraph g = offlineGraph(rate);
        HeadphoneProfile p;
        p.filters = {{HeadphoneFilter::Kind::peak, 8800, 5.1f, 1.42f}};
        DSPSettings s;
        s.headphoneProfile = p;
        g.apply(s);
        EXPECT_NEAR(g.headphoneEQUnit().equalizer().magnitudeDB(rate, 6000), expected, 0.001) << rate;
        EXPECT_EQ(g.headphoneEQUnit().equalizer().peakingWidth(), BiquadCoefficients::Width::quality);
        EXPECT_EQ(g.equalizerUnit().equalizer().peakingWidth(), BiquadCoefficients::Width::octaves);
    }
}

TEST(AudioGraph, RangesAreReadOncePerUnitAndParameter)
{
    test::ScopedEnvironment makeup("QUOREL_MAKEUP", nullptr);
    AudioGraph g = offlineGraph(48000);
    // Construction reads the ranges; later applies, including one at different loudness, must
    // reuse them and add no reads.
    const uint64_t reads = g.boundsReads();
    DSPSettings s;
    s.loudness = 0.7f;
    g.apply(s);
    g.apply(DSPSettings());
    EXPECT_EQ(g.boundsReads(), reads);
}

// The line goes to standard output (a program may send it to standard error instead).
TEST(AudioGraph, LatencyDebugLineOnlyForExactlyOne)
{
    // Only the exact text "1" prints the line, and printing happens in prepare, not construction.
    for (const char* value : {"true", "0", "yes"}) {
        test::ScopedEnvironment debug("QUOREL_LATENCY_DEBUG", value);
        AudioGraph g = offlineGraph(48000);
        testing::internal::CaptureStdout();
        g.prepare();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << value;
    }
    test::ScopedEnvironment debug("QUOREL_LATENCY_DEBUG", "1");
    AudioGraph g = offlineGraph(48000);
    testing::internal::CaptureStdout();
    g.prepare();
    const std::string line = testing::internal::GetCapturedStdout();
    // rfind at position 0 checks a prefix: the line starts with the stages before the leveler, all
    // at 0.0 ms.
    EXPECT_EQ(line.rfind("latency ms · bass 0.0 highPass 0.0 leveler ", 0), 0u) << line;
    EXPECT_NE(line.find(" eq 0.0 headphoneEQ 0.0 compressor 0.0 drive "), std::string::npos) << line;
    EXPECT_NE(line.find(" limiter "), std::string::npos);
    // Exactly one newline, so the report is a single line.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

TEST(AudioGraph, MeterOfAGraphThatRenderedNothing)
{
    AudioGraph g = offlineGraph(48000);
    // Without rendering, levels sit at the -120 dB floor, with no reduction and no counted
    // samples.
    const MeterReading m = g.meter();
    EXPECT_EQ(m.inputPeakDB, -120.0f);
    EXPECT_EQ(m.outputPeakDB, -120.0f);
    EXPECT_EQ(m.outputRMSDB, -120.0f);
    EXPECT_EQ(m.limiterReductionDB, 0.0f);
    EXPECT_EQ(m.guardedSamples, 0u);
    EXPECT_EQ(m.invalidSamples, 0u);
    const SpectrumReading sp = g.spectrum();
    EXPECT_FALSE(sp.available);
    // The spectrum is unavailable yet still sized to 31 bands per side, one per equalizer band.
    EXPECT_EQ(sp.input.size(), 31u);
    EXPECT_EQ(sp.output.size(), 31u);
}

}  // namespace
}  // namespace quorel
