/*
 * Tests for AudioEngine in manual rendering mode. Each test enables offline or realtime rendering
 * with a format and a largest frame count, attaches and connects nodes with a format per
 * connection, and expects start() to return a value that tests false. It then schedules a buffer
 * and plays a player, or supplies input through a callback, and compares the rendered channels
 * sample by sample with values worked out from the graph. The graphs cover mono fanned out to
 * stereo, a source shared by two consumers, mixer input volumes changed in the middle of a cycle,
 * a realtime input running dry, and stop() racing a cycle, plus formats and frame counts the
 * engine refuses.
 */
#include "AudioEngine.h"
#include "DynamicsProcessorUnit.h"
#include "EffectNode.h"
#include "EqualizerUnit.h"
#include "PCMBuffer.h"
#include "PlayerNode.h"
#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>

namespace quorel {
namespace {

const AudioFormat stereo = AudioFormat::standard(48000, 2);
const AudioFormat mono = AudioFormat::standard(48000, 1);

// Builds a 48 kHz buffer with one channel per vector, with capacity and frame length both taken
// from the first vector, so every vector must be that same length.
std::unique_ptr<PCMBuffer> bufferOf(const std::vector<std::vector<float>>& channels)
{
    auto b = PCMBuffer::make(AudioFormat::standard(48000, uint32_t(channels.size())), uint32_t(channels[0].size()));
    for (size_t c = 0; c < channels.size(); ++c)
        std::copy(channels[c].begin(), channels[c].end(), b->channel(uint32_t(c)));
    b->setFrameLength(uint32_t(channels[0].size()));
    return b;
}

TEST(AudioEngine, MonoPlayerReachesBothChannelsAtUnityGain)
{
    AudioEngine engine;
    ASSERT_EQ(engine.enableManualRenderingMode(ManualRenderingMode::offline, stereo, 4096), 0);
    PlayerNode player;
    MixerNode mixer;
    engine.attach(player);
    engine.attach(mixer);
    // The player's connection is mono while the mixer's outputs are stereo, so the mixer has to
    // place the one channel on both outputs unscaled for the exact comparisons below to hold.
    ASSERT_TRUE(engine.connect(player, mixer, mono));
    ASSERT_TRUE(engine.connect(mixer, engine.mainMixerNode(), stereo));
    ASSERT_TRUE(engine.connect(engine.mainMixerNode(), engine.outputNode(), stereo));
    const std::vector<float> signal = test::sine(440, 48000, 1500, 0.7);
    ASSERT_FALSE(engine.start());
    ASSERT_TRUE(player.scheduleBuffer(*bufferOf({signal})));
    player.play();
    auto out = PCMBuffer::make(stereo, 1024);
    Status error = 0;
    std::vector<float> left, right;
    // Two offline calls of 1024 frames give 2048 frames, more than the 1500-frame signal; frames
    // 1500 to 2047 are expected to be exact silence.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(engine.renderOffline(1024, *out, error), ManualRenderingStatus::success);
        left.insert(left.end(), out->channel(0), out->channel(0) + 1024);
        right.insert(right.end(), out->channel(1), out->channel(1) + 1024);
    }
    for (size_t i = 0; i < 2048; ++i) {
        const float expected = i < signal.size() ? signal[i] : 0.0f;
        ASSERT_EQ(left[i], expected) << i;
        ASSERT_EQ(right[i], expected) << i;
    }
}

TEST(AudioEngine, SharedSourceRendersOncePerCycleAndMixerSums)
{
    AudioEngine engine;
    ASSERT_EQ(engine.enableManualRenderingMode(ManualRenderingMode::offline, stereo, 512), 0);
    PlayerNode player;
    MixerNode split, sum;
    EffectNode eq(std::make_unique<EqualizerUnit>(1));
    for (AudioNode* n : std::initializer_list<AudioNode*>{&player, &split, &sum, &eq}) engine.attach(*n);
    ASSERT_TRUE(engine.connect(player, split, stereo));
    // Output bus 0 of the split goes to two destinations, input 0 of the equalizer and input 0 of
    // the sum; the equalizer then takes input 1 of the sum.
    ASSERT_TRUE(engine.connect(split, {{&eq, 0}, {&sum, 0}}, 0, stereo));
    ASSERT_TRUE(engine.connect(eq, sum, 0, 1, stereo));
    ASSERT_TRUE(engine.connect(sum, engine.mainMixerNode(), stereo));
    ASSERT_TRUE(engine.connect(engine.mainMixerNode(), engine.outputNode(), stereo));
    engine.mainMixerNode().setOutputVolume(0.5f);
    ASSERT_FALSE(engine.start());
    std::vector<float> ramp(512);
    // The ramp stays below 0.5 (511/1024 at most), so twice its value stays below 1 and no sample
    // nears full scale.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / 1024.0f;
    player.scheduleBuffer(*bufferOf({ramp, ramp}));
    player.play();
    auto out = PCMBuffer::make(stereo, 512);
    Status error = 0;
    ASSERT_EQ(engine.renderOffline(512, *out, error), ManualRenderingStatus::success);
    // Both paths carry the same (neutral equalizer) signal: 2x, then the 0.5 volume.
    for (size_t i = 0; i < 512; ++i) ASSERT_EQ(out->channel(1)[i], ramp[i]) << i;
}

// Nodes work in place in their source's buffers where they are its only consumer; a source
// that feeds two nodes must reach each of them untouched by the other. Here the shared source
// feeds a mixer directly and, through two equalizers in series (-6 dB each), a second bus.
TEST(AudioEngine, SharedSourceReachesEveryConsumerUntouchedByTheOthers)
{
    AudioEngine engine;
    ASSERT_EQ(engine.enableManualRenderingMode(ManualRenderingMode::offline, stereo, 512), 0);
    PlayerNode player;
    MixerNode split, sum;
    auto quieter = [] {
        auto unit = std::make_unique<EqualizerUnit>(1);
        unit->setParameter(EqualizerUnit::globalGainParameter, -6);
        return std::make_unique<EffectNode>(std::move(unit));
    };
    std::unique_ptr<EffectNode> first = quieter(), second = quieter();
    for (AudioNode* n : std::initializer_list<AudioNode*>{&player, &split, &sum, first.get(), second.get()})
        engine.attach(*n);
    ASSERT_TRUE(engine.connect(player, split, stereo));
    // The first equalizer is the only consumer of its own input bus, but the split's buffers also
    // feed input 1 of the sum, so an in-place change by the first equalizer must not reach the
    // sum.
    ASSERT_TRUE(engine.connect(split, {{first.get(), 0}, {&sum, 1}}, 0, stereo));
    ASSERT_TRUE(engine.connect(*first, *second, stereo));
    ASSERT_TRUE(engine.connect(*second, sum, 0, 0, stereo));
    ASSERT_TRUE(engine.connect(sum, engine.mainMixerNode(), stereo));
    ASSERT_TRUE(engine.connect(engine.mainMixerNode(), engine.outputNode(), stereo));
    ASSERT_FALSE(engine.start());
    std::vector<float> ramp(1024);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / 2048.0f;
    player.scheduleBuffer(*bufferOf({ramp, ramp}));
    player.play();
    auto out = PCMBuffer::make(stereo, 512);
    Status error = 0;
    // A -6 dB gain: g is about 0.5012 and g * g about 0.2512, so x = 0.25 should give about 0.25 *
    // 0.2512 + 0.25 = 0.3128.
    const float g = std::pow(10.0f, -6.0f / 20);
    for (size_t block = 0; block < 2; ++block) {
        ASSERT_EQ(engine.renderOffline(512, *out, error), ManualRenderingStatus::success);
        for (size_t i = 0; i < 512; ++i) {
            const float x = ramp[block * 512 + i];
            ASSERT_FLOAT_EQ(out->channel(0)[i], x * g * g + x) << block << " " << i;
            ASSERT_FLOAT_EQ(out->channel(1)[i], x * g * g + x) << block << " " << i;
        }
    }
}

// Doubles its input and, while the first cycle renders, runs `during` once: a control thread that
// publishes between the mixer's two inputs.
class DoublingNode : public AudioNode {
public:
    // Runs at most once. render() clears it before calling it, so only the first cycle that
    // reaches this node runs it.
    std::function<void()> during;

protected:
    Status render(uint32_t frames, const AudioTimeStamp& timestamp, AudioBufferList& output) noexcept override
    {
        // Pulls input 0 into the output buffers and passes on any nonzero status before touching
        // the samples; the doubling below is then done in place.
        if (const Status s = pullInputInPlace(0, frames, timestamp, output)) return s;
        for (uint32_t c = 0; c < output.numberBuffers; ++c)
            for (uint32_t i = 0; i < frames; ++i) output.buffers[c].samples()[i] *= 2;
        if (during) std::exchange(during, nullptr)();
        return status::ok;
    }
};

// A crossfade between a mixer's inputs: both volumes start moving in the same frame, the cycle
// after the one during which they were set, and reach their targets over 20 ms.
TEST(AudioEngine, AMixersInputVolumesMoveTogether)
{
    AudioEngine engine;
    ASSERT_EQ(engine.enableManualRenderingMode(ManualRenderingMode::offline, stereo, 480), 0);
    PlayerNode player;
    MixerNode split, sum;
    DoublingNode doubling;
    for (AudioNode* n : std::initializer_list<AudioNode*>{&player, &split, &sum, &doubling}) engine.attach(*n);
    ASSERT_TRUE(engine.connect(player, split, stereo));
    ASSERT_TRUE(engine.connect(split, {{&sum, 0}, {&doubling, 0}}, 0, stereo));
    ASSERT_TRUE(engine.connect(doubling, sum, 0, 1, stereo));
    ASSERT_TRUE(engine.connect(sum, engine.mainMixerNode(), stereo));
    ASSERT_TRUE(engine.connect(engine.mainMixerNode(), engine.outputNode(), stereo));
    sum.setInputVolumes({1, 0});
    // The new volumes are set while the first cycle is inside the doubling node, after the sum has
    // pulled its direct input and before it gets the doubled one.
    doubling.during = [&] { sum.setInputVolumes({0, 1}); };
    ASSERT_FALSE(engine.start());
    const std::vector<float> steady(480 * 4, 0.5f);
    player.scheduleBuffer(*bufferOf({steady, steady}));
    player.play();
    auto out = PCMBuffer::make(stereo, 480);
    Status error = 0;
    std::vector<float> heard;
    for (int cycle = 0; cycle < 4; ++cycle) {
        ASSERT_EQ(engine.renderOffline(480, *out, error), ManualRenderingStatus::success);
        heard.insert(heard.end(), out->channel(1), out->channel(1) + 480);
    }
    for (size_t i = 0; i < heard.size(); ++i) {
        // Cycle 0 (frames 0 to 479) stays fully direct at 0.5. The weight of the doubled input
        // then grows by 1/960 per frame from frame 480 and reaches 1 at frame 1439, 20 ms at 48
        // kHz. At frame 959 the weight is 0.5, so the expected value is 0.5 * 0.5 + 1.0 * 0.5 =
        // 0.75.
        const float doubled = i < 480 ? 0 : std::min(float(i - 479) / 960, 1.0f);
        ASSERT_NEAR(heard[i], 0.5f * (1 - doubled) + 1.0f * doubled, 1e-5f) << i;
    }
}

struct RealtimeFixture {
    AudioEngine engine;
    std::vector<float> left, right;
    size_t offset = 0;
    // The list is a member, so the pointer the callback returns stays valid after the callback
    // returns, and each call overwrites it.
    AudioBufferList list;

    explicit RealtimeFixture(size_t frames) : left(frames, 0.25f), right(frames, -0.25f)
    {
        engine.enableManualRenderingMode(ManualRenderingMode::realtime, stereo, 4096);
        engine.inputNode().setManualRenderingInputPCMFormat(stereo, [this](uint32_t f) -> const AudioBufferList* {
            // r is the count of frames not yet handed out. Once it reaches 0 the callback returns
            // nullptr, which is how the input reports it has no more data.
            const size_t r = left.size() - offset;
            if (r < 1) return nullptr;
            // The callback hands out up to f frames, fewer at the end, and moves offset on by the
            // count it handed out.
            const uint32_t n = uint32_t(std::min<size_t>(f, r));
            list.numberBuffers = 2;
            // Each buffer gets one channel, n * 4 (the bytes of n floats) and a pointer to the
            // first unread sample of its vector.
            list.buffers[0] = {1, n * 4, left.data() + offset};
            list.buffers[1] = {1, n * 4, right.data() + offset};
            offset += n;
            return &list;
        });
        engine.connect(engine.inputNode(), engine.mainMixerNode(), stereo);
        engine.connect(engine.mainMixerNode(), engine.outputNode(), stereo);
    }
};

TEST(AudioEngine, RealtimeInputShortOfDataRendersSilenceAndSaysSo)
{
    RealtimeFixture f(300);
    ASSERT_FALSE(f.engine.start());
    auto out = PCMBuffer::make(stereo, 512);
    out->setFrameLength(256);
    Status error = 0;
    EXPECT_EQ(f.engine.renderRealtime(256, out->mutableAudioBufferList(), &error), ManualRenderingStatus::success);
    EXPECT_EQ(out->channel(1)[255], -0.25f);
    // Only 300 - 256 = 44 frames remain for the second call, so frames 0 to 43 carry input and
    // frames 44 onward are silence, as the next two checks read.
    EXPECT_EQ(f.engine.renderRealtime(256, out->mutableAudioBufferList(), &error),
              ManualRenderingStatus::insufficientDataFromInputNode);
    EXPECT_EQ(out->channel(0)[43], 0.25f);
    EXPECT_EQ(out->channel(0)[44], 0.0f);
}

TEST(AudioEngine, StopWaitsForTheRenderCallInFlight)
{
    // The input block stands in for a render thread that is inside a cycle when the owner stops
    // the engine: stop() must not return before that cycle has left the graph, because the
    // owner resets and releases what the cycle uses right after.
    AudioEngine engine;
    engine.enableManualRenderingMode(ManualRenderingMode::realtime, stereo, 4096);
    std::vector<float> samples(4096, 0.5f);
    AudioBufferList list;
    // entered tells the test the cycle has reached the input callback; release lets the callback
    // finish; inside is true only while the callback runs.
    std::atomic<bool> entered{false}, release{false}, inside{false};
    engine.inputNode().setManualRenderingInputPCMFormat(stereo, [&](uint32_t f) -> const AudioBufferList* {
        inside = true;
        entered = true;
        while (!release) std::this_thread::yield();
        list.numberBuffers = 2;
        list.buffers[0] = {1, f * 4, samples.data()};
        list.buffers[1] = {1, f * 4, samples.data()};
        inside = false;
        return &list;
    });
    engine.connect(engine.inputNode(), engine.mainMixerNode(), stereo);
    engine.connect(engine.mainMixerNode(), engine.outputNode(), stereo);
    ASSERT_FALSE(engine.start());
    auto out = PCMBuffer::make(stereo, 256);
    out->setFrameLength(256);
    std::thread renderer([&] {
        Status error = 0;
        engine.renderRealtime(256, out->mutableAudioBufferList(), &error);
    });
    while (!entered) std::this_thread::yield();
    std::atomic<bool> stopped{false};
    std::thread owner([&] {
        engine.stop();
        stopped = true;
        // Checked after stop() returns: the cycle must have left the callback by then.
        EXPECT_FALSE(inside.load());
    });
    // Yielding gives a stop() that does not wait the chance to return early; stopped must still be
    // false while the callback is held.
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    EXPECT_FALSE(stopped.load());  // still waiting for the cycle
    release = true;
    owner.join();
    renderer.join();
    EXPECT_TRUE(stopped.load());
    Status error = 0;
    // Once stopped, the engine refuses to render and reports error.
    EXPECT_EQ(engine.renderRealtime(256, out->mutableAudioBufferList(), &error), ManualRenderingStatus::error);
}

TEST(AudioEngine, RenderRefusedWhenStoppedOrTooLong)
{
    RealtimeFixture f(10000);
    auto out = PCMBuffer::make(stereo, 4096);
    out->setFrameLength(4096);
    Status error = 0;
    // Rendering before start() is refused.
    EXPECT_EQ(f.engine.renderRealtime(64, out->mutableAudioBufferList(), &error), ManualRenderingStatus::error);
    ASSERT_FALSE(f.engine.start());
    auto big = PCMBuffer::make(stereo, 5000);
    big->setFrameLength(5000);
    // 4097 is one frame over the 4096 given to enableManualRenderingMode, so the call fails and
    // sets tooManyFramesToProcess; exactly 4096 frames succeeds on the next line.
    EXPECT_EQ(f.engine.renderRealtime(4097, big->mutableAudioBufferList(), &error), ManualRenderingStatus::error);
    EXPECT_EQ(error, status::tooManyFramesToProcess);
    EXPECT_EQ(f.engine.renderRealtime(4096, out->mutableAudioBufferList(), &error), ManualRenderingStatus::success);
}

TEST(AudioEngine, PrepareRefusesAnEffectWithThreeChannels)
{
    AudioEngine engine;
    ASSERT_EQ(engine.enableManualRenderingMode(ManualRenderingMode::offline, stereo, 512), 0);
    PlayerNode player;
    EffectNode dyn(std::make_unique<DynamicsProcessorUnit>());
    engine.attach(player);
    engine.attach(dyn);
    const AudioFormat three = AudioFormat::standard(48000, 3);
    engine.connect(player, dyn, three);
    engine.connect(dyn, engine.mainMixerNode(), three);
    engine.connect(engine.mainMixerNode(), engine.outputNode(), stereo);
    // The connect results are not checked: the three-channel effect is expected to be refused at
    // prepare(), which returns formatNotSupported as a UnitError and leaves the engine unprepared.
    const UnitError e = engine.prepare();
    EXPECT_EQ(e, UnitError::osStatus(status::formatNotSupported));
    EXPECT_FALSE(engine.isPrepared());
}

TEST(AudioEngine, ManualRenderingFormatMustBeFloatWithOneOrTwoChannels)
{
    AudioEngine engine;
    AudioFormat interleaved = stereo;
    interleaved.interleaved = true;
    EXPECT_EQ(engine.enableManualRenderingMode(ManualRenderingMode::offline, interleaved, 512),
              status::formatNotSupported);
    EXPECT_EQ(engine.enableManualRenderingMode(ManualRenderingMode::offline, AudioFormat::standard(48000, 3), 512),
              status::formatNotSupported);
    // A largest frame count of 0 is a parameter error rather than a format error.
    EXPECT_EQ(engine.enableManualRenderingMode(ManualRenderingMode::offline, stereo, 0), status::parameterError);
}

}  // namespace
}  // namespace quorel
