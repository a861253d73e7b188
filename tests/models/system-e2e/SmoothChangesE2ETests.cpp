// A steady sine plays through processing while the settings change as a user changes them; the
// speaker's monitor, recorded sample by sample inside the server's graph, shows each change as a
// smooth move: no click, no run of silence. Switching processing off and on leaves a short dip
// with at most the one edge the server's own move of the player makes at each end.
#include "BuiltInPresets.h"
#include "ChainFilter.h"
#include "HeadlessServer.h"
#include "LiveModelOptions.h"
#include "HeadphoneCatalog.h"
#include "PipeWireAudioBackend.h"
#include "PipeWireContext.h"
#include "PulseDevices.h"
#include "ServerObject.h"
#include "SineMarks.h"
#include "SystemModel.h"
#include "TestSupport.h"

#include <pipewire/pipewire.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <ostream>
#include <string>
#include <tuple>

#include <time.h>

using namespace quorel;
using namespace quorel::pipewire;
using quorel::test::run;
using quorel::test::SineMarks;
using quorel::test::SineRecording;
using quorel::test::waitUntil;

namespace {

enum class Change { bands, bassCut, bassHarmonics, presets, headphones, samePreset, processed, toggle };

// Every enum value has a case; the empty string is only reached for a value outside the enum.
const char* nameOf(Change change)
{
    switch (change) {
    case Change::bands: return "bands";
    case Change::bassCut: return "bassCut";
    case Change::bassHarmonics: return "bassHarmonics";
    case Change::presets: return "presets";
    case Change::headphones: return "headphones";
    case Change::samePreset: return "samePreset";
    case Change::processed: return "processed";
    case Change::toggle: return "toggle";
    }
    return "";
}

// How a failing case names its change.
void PrintTo(Change change, std::ostream* out) { *out << nameOf(change); }

constexpr double sinePeak = 0.1;  // -20 dBFS

// A stereo sine as a 32-bit float WAV file.
bool writeSine(const QString& path, double rate, double frequency, double seconds)
{
    // Eight bytes a frame, two 4-byte float channels: 50 s at 48000 Hz is 2,400,000 frames,
    // 19,200,000 bytes.
    const uint32_t frames = uint32_t(seconds * rate), bytes = frames * 8;
    QByteArray data;
    const auto u32 = [&](uint32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { data.append(reinterpret_cast<const char*>(&v), 2); };
    data.append("RIFF");
    // The RIFF size counts everything after this field: the 36 bytes of "WAVE", the fmt chunk and
    // the data header, plus the samples.
    u32(36 + bytes);
    data.append("WAVEfmt ");
    u32(16);
    u16(3);  // IEEE float
    // Two channels; then byte rate (rate times 8), block align 8 and 32 bits a sample.
    u16(2);
    u32(uint32_t(rate));
    u32(uint32_t(rate) * 8);
    u16(8);
    u16(32);
    data.append("data");
    u32(bytes);
    // Each frame writes the same float to both channels.
    for (uint32_t i = 0; i < frames; ++i) {
        const float v = float(sinePeak * std::sin(2 * std::numbers::pi * frequency * i / rate));
        data.append(reinterpret_cast<const char*>(&v), 4);
        data.append(reinterpret_cast<const char*>(&v), 4);
    }
    QFile file(path);
    // Fails when the file cannot be opened or the write comes up short.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A recorder inside the graph: the speaker's monitor (left) and our sink's (right), one sample a
// frame, in the same cycles.
struct Tape {
    // Fixed in size: the real-time thread may still write while the test reads what came before.
    static constexpr size_t capacity = size_t(48000) * 60;
    // Allocated once for 60 s at 48000 Hz (about 65 s at 44100 Hz), so record never allocates; the
    // longest sine is 50 s.
    std::vector<float> left = std::vector<float>(capacity, 0.0f);
    std::vector<float> right = std::vector<float>(capacity, 0.0f);
    // Written only by record and published with release, so a reader that loads it with acquire
    // may read every frame below it.
    std::atomic<size_t> length{0};
    // Where a cycle came more than half a cycle late: the machine stalled the whole graph there,
    // and what the recording holds around it says nothing of what processing did.
    double rate = 48000;
    // Up to 256 stall positions, each the tape length when the late cycle arrived; later stalls
    // are dropped.
    std::array<size_t, 256> stalls{};
    std::atomic<size_t> stallCount{0};
    uint64_t lastCycleNS = 0;

    // Real-time callback: copies the two input channels onto the tape and outputs silence; it
    // neither locks nor allocates.
    static void record(void* context, const float* const* input, uint32_t, float* const* output,
                       uint32_t outputChannels, uint32_t frames, bool)
    {
        auto* self = static_cast<Tape*>(context);
        // A relaxed load is enough here because only this callback ever writes length.
        const size_t at = self->length.load(std::memory_order_relaxed);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t nowNS = uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
        const size_t stalls = self->stallCount.load(std::memory_order_relaxed);
        // A cycle counts as late when the time since the previous one exceeds 1.5 cycles: for 1024
        // frames at 48000 Hz a cycle is 21.3 ms, so the limit is 32 ms. The first cycle is never
        // late.
        if (self->lastCycleNS > 0 && double(nowNS - self->lastCycleNS) > 1.5e9 * frames / self->rate
            && stalls < self->stalls.size()) {
            self->stalls[stalls] = at;
            // Release pairs with judge's acquire so the stored position is visible before the
            // count that covers it.
            self->stallCount.store(stalls + 1, std::memory_order_release);
        }
        self->lastCycleNS = nowNS;
        // Once the tape is full, further frames are dropped and length stays at capacity.
        const size_t n = std::min<size_t>(frames, capacity - at);
        std::copy_n(input[0], n, self->left.data() + at);
        std::copy_n(input[1], n, self->right.data() + at);
        self->length.store(at + n, std::memory_order_release);
        // The recorder's outputs are zeroed every cycle so it adds nothing to the graph.
        for (uint32_t c = 0; c < outputChannels; ++c) std::fill_n(output[c], frames, 0.0f);
    }
};

// Returns 0, which callers treat as none, when the node or its left monitor output is not listed.
uint32_t monitorLeft(PipeWireContext& context, const std::string& node)
{
    const auto found = context.nodeNamed(node);
    if (!found) return 0;
    for (const PipeWireContext::Port& port : context.ports(found->id))
        if (!port.input && port.monitor && port.channel == "FL") return port.id;
    return 0;
}

// Links a node's left monitor output to one recorder input: channel 0 lands on the tape's left, 1
// on its right. Returns null when the node or port is missing.
std::unique_ptr<ServerObject> linkMonitor(PipeWireContext& context, const std::string& node, ChainFilter& recorder,
                                          uint32_t channel)
{
    const auto found = context.nodeNamed(node);
    const uint32_t port = monitorLeft(context, node);
    if (!found || port == 0) return nullptr;
    int error = 0;
    return ServerObject::create(context, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK,
                                {{PW_KEY_LINK_OUTPUT_NODE, std::to_string(found->id)},
                                 {PW_KEY_LINK_OUTPUT_PORT, std::to_string(port)},
                                 {PW_KEY_LINK_INPUT_NODE, std::to_string(recorder.nodeID())},
                                 {PW_KEY_LINK_INPUT_PORT, std::to_string(recorder.inputPort(channel))}},
                                error);
}

QString defaultSink() { return run("pactl", {"get-default-sink"}); }
// Our sinks are recognised by their name prefix alone.
bool ours(const QString& sink) { return sink.startsWith("local.quorel.aggregate."); }

// Boosts the band bandIndex picks for 200 Hz by 12 dB and cuts the one for 400 Hz by 12 dB; the
// bands and processed cases play a 200 Hz sine.
DSPSettings withBands()
{
    DSPSettings s;
    s.bands[size_t(DSPSettings::bandIndex(200))] = 12;
    s.bands[size_t(DSPSettings::bandIndex(400))] = -12;
    return s;
}

// One change: where the recording stood when it was asked for, and what it was.
struct Mark {
    // The tape length when the change was asked for, not when it reached the speaker.
    size_t at = 0;
    std::string what;
};

// Parameterised by the change and the graph rate in Hz.
class SmoothChangesE2E : public testing::TestWithParam<std::tuple<Change, int>> {
protected:
    void SetUp() override
    {
        rate = std::get<1>(GetParam());
        change = std::get<0>(GetParam());
        run("pactl", {"set-default-sink", "test_speakers"});
        bool ok = false;
        // Forces the graph clock to the case's rate so the sine file, the recorder and Tape's
        // stall limit all count the same frames per second.
        run("pw-metadata", {"-n", "settings", "0", "clock.force-rate", QString::number(rate)}, &ok);
        ASSERT_TRUE(ok);
        int error = 0;
        context = PipeWireContext::connect(error);
        ASSERT_TRUE(context) << error;
        // A fresh context may not list the speaker's monitor port yet, so this waits for it.
        ASSERT_TRUE(waitUntil([&] { return monitorLeft(*context, "test_speakers") != 0; }));
        ChainFilter::Options options;
        options.nodeName = "quorel.test.recorder";
        options.rate = uint32_t(rate);
        options.latencyFrames = 1024;
        recorder = ChainFilter::create(*context, options, error);
        ASSERT_TRUE(recorder) << error;
        tape.rate = rate;
        // Two inputs: left for the speaker's monitor, right for our sink's.
        recorder->setProcessor(&Tape::record, &tape, 2);
        fromSpeaker = linkMonitor(*context, "test_speakers", *recorder, 0);
        ASSERT_TRUE(fromSpeaker);
        // Recording starts only once the speaker's link exists; 0 means success.
        ASSERT_EQ(recorder->setActive(true), 0);
    }

    void TearDown() override
    {
        if (player.state() != QProcess::NotRunning) {
            player.kill();
            player.waitForFinished(5000);
        }
        // The model shuts down first, then the links go before the recorder they feed, and the
        // forced rate is cleared last so later tests run at the graph's own rate.
        if (model) model->shutdown();
        model.reset();
        fromOurs.reset();
        fromSpeaker.reset();
        recorder.reset();
        run("pw-metadata", {"-n", "settings", "0", "clock.force-rate", "0"});
    }

    void startProcessing()
    {
        SystemModel::Options options = quorel::test::liveModelOptions();
        options.noPrime = true;
        model = std::make_unique<SystemModel>(std::move(options));
        // Settings are applied before switching on, so samePreset and processed start already on
        // their initial settings.
        model->configure(settings, processed);
        model->setActive(true);
        // Ready only when the model is on and a sink of ours is the default.
        ASSERT_TRUE(waitUntil([&] { return model->isActive() && ours(defaultSink()); }))
            << model->status().text().toStdString();
    }

    void play(double frequency)
    {
        sine = frequency;
        // 50 s of sine, which fits the tape's 60 s.
        ASSERT_TRUE(writeSine(dir.filePath("sine.wav"), rate, frequency, 50));
        player.start("pw-play", {dir.filePath("sine.wav")});
        ASSERT_TRUE(player.waitForStarted());
        // Waits until one of the last 4096 recorded frames passes half the sine's peak, that is,
        // until the sine is heard at the speaker.
        ASSERT_TRUE(waitUntil([&] {
            const size_t n = tape.length.load(std::memory_order_acquire);
            for (size_t i = n > 4096 ? n - 4096 : 0; i < n; ++i)
                if (std::fabs(tape.left[i]) > 0.5 * sinePeak) return true;
            return false;
        })) << "the sine never reached the speaker";
        // Our sink's monitor beside it: a run of silence there is the player's, not ours. (Not
        // where the player moves: a link of the recorder's own to the player would change how
        // the server moves it.)
        if (change != Change::toggle) {
            // startProcessing already waited for a sink of ours to be the default, so this links
            // our sink's monitor.
            fromOurs = linkMonitor(*context, defaultSink().toStdString(), *recorder, 1);
            EXPECT_TRUE(fromOurs);
        }
        // One second of steady sine before the first change gives its stretch the steady window
        // judge measures against.
        quorel::test::processEventsFor(1000);
    }

    void configure(const DSPSettings& next, bool nextProcessed, const std::string& what)
    {
        // The mark is taken before configure so the stretch starts ahead of the change.
        marks.push_back({tape.length.load(std::memory_order_acquire), what});
        settings = next;
        processed = nextProcessed;
        model->configure(settings, processed);
        // Changes come at least 0.6 s apart; judge ends each stretch 0.25 s before the next mark,
        // leaving about 0.35 s after each change.
        quorel::test::processEventsFor(600);
    }

    void toggle(bool on)
    {
        marks.push_back({tape.length.load(std::memory_order_acquire), on ? "on" : "off"});
        model->setActive(on);
        ASSERT_TRUE(waitUntil([&] {
            const QString sink = defaultSink();
            // On: model active and our sink the default; off: model inactive and the speaker the
            // default.
            return on ? model->isActive() && ours(sink) : !model->isActive() && sink == "test_speakers";
        }));
        quorel::test::processEventsFor(1000);
    }

    // Ends the recording and checks each change in it.
    void judge()
    {
        // Lets the last change settle: the final stretch ends 0.2 s before the end of the tape,
        // and its steady window covers that last 0.2 s.
        quorel::test::processEventsFor(400);
        recorder->setActive(false);
        context->flushRealtime();
        const size_t length = tape.length.load(std::memory_order_acquire);
        const size_t stalls = tape.stallCount.load(std::memory_order_acquire);
        // Only the recorded prefix is copied; the frames beyond length are still the zeros the
        // tape started with.
        const std::vector<float> left(tape.left.begin(), tape.left.begin() + std::ptrdiff_t(length));
        const std::vector<float> right(tape.right.begin(), tape.right.begin() + std::ptrdiff_t(length));
        // When the environment variable names a path, the raw speaker track goes there and our
        // sink's track to the same path plus ".in", with the model's stats and each mark printed.
        if (const QByteArray dump = qgetenv("QUOREL_TAPE_DUMP"); !dump.isEmpty()) {
            QFile file(QString::fromLocal8Bit(dump));
            if (file.open(QIODevice::WriteOnly))
                file.write(reinterpret_cast<const char*>(left.data()), qint64(length * sizeof(float)));
            QFile fed(QString::fromLocal8Bit(dump) + ".in");
            if (fed.open(QIODevice::WriteOnly))
                fed.write(reinterpret_cast<const char*>(right.data()), qint64(length * sizeof(float)));
            const QRSystemIOStats stats = model->stats();
            std::printf("stats: callbacks %llu, render errors %llu, input mismatches %llu, output mismatches %llu, "
                        "overloads %llu, real-time %d\n",
                        (unsigned long long)stats.callbacks, (unsigned long long)stats.renderErrors,
                        (unsigned long long)stats.inputMismatches, (unsigned long long)stats.outputMismatches,
                        (unsigned long long)stats.overloads, model->info() ? int(model->info()->realtime) : -1);
            for (const Mark& m : marks) std::printf("mark %zu %s\n", m.at, m.what.c_str());
        }
        // heard is the speaker's track; fed is our sink's, used only to tell a starved player
        // apart from our own silence.
        const SineRecording heard(left, rate, sine), fed(right, rate, sine);
        const auto frames = [&](double seconds) { return size_t(seconds * rate); };
        size_t clicks = 0, edges = 0, zeros = 0, excused = 0;
        double loudest = -200, step = 0;
        for (size_t k = 0; k < marks.size(); ++k) {
            // Each stretch starts 50 ms before its mark (2400 frames at 48000 Hz), clamped to 0.
            const size_t from = marks[k].at > frames(0.05) ? marks[k].at - frames(0.05) : 0;
            // A switch on or off is over once the server has moved the player (well within 0.3 s).
            const size_t next = k + 1 < marks.size() ? marks[k + 1].at - frames(0.25) : length - frames(0.2);
            // A toggle's stretch is also cut at 0.3 s after its mark.
            const size_t to = change == Change::toggle ? std::min(next, marks[k].at + frames(0.3)) : next;
            const SineMarks m = heard.marks(from, to, frames(0.2));
            // Only possible when our sink's monitor was linked. 64 frames (1.3 ms at 48000 Hz) of
            // exact zeros in our sink's feed means the player itself ran dry.
            const bool starved = fromOurs && fed.marks(from, to, frames(0.2)).longestZeros >= 64;
            // A stall inside the stretch, or up to 0.2 s before it (inside the steady window the
            // stretch is measured against), spoils the stretch.
            const bool stalled = std::any_of(tape.stalls.begin(), tape.stalls.begin() + std::ptrdiff_t(stalls),
                                             [&](size_t at) { return at + frames(0.2) >= from && at < to; });
            std::printf("  %-9s %-14s residual %6.1f dB, step %5.1fx, edges %zu, zeros %5zu, quiet %5.1f ms%s%s\n",
                        nameOf(change), marks[k].what.c_str(), m.residualDB, m.stepRatio, m.edges, m.longestZeros,
                        double(m.longestQuiet) / rate * 1000, starved ? " (the player starved)" : "",
                        stalled ? " (the graph stalled)" : "");
            // Excused stretches add nothing to the totals and face none of the checks.
            if (starved || stalled) {
                ++excused;
                continue;
            }
            loudest = std::max(loudest, m.residualDB);
            step = std::max(step, m.stepRatio);
            edges += m.edges;
            if (change == Change::toggle) {
                // The server moves the player between our sink and the speaker: its one edge, at
                // the end of the dip (off: the straight sound starts) or at its start (on: it
                // stops). What the server does to the straight sound later is not ours.
                const SineMarks dip = heard.marks(from, std::min(to, m.quietEnd + frames(0.03)), frames(0.2));
                if (dip.edges != m.edges) std::printf("  (%zu of its edges around the dip)\n", dip.edges);
                EXPECT_LE(dip.edges, 1u) << marks[k].what << " at " << rate << " Hz";
                clicks += dip.edges > 1 ? 1 : 0;
                // Off: our output leaves the device as the player arrives there, within the dip's
                // cycle or the next; a stop that went later would cost the device a second
                // silence apart from the first.
                const size_t afterDip = std::min(to, m.quietEnd + frames(0.03));
                const SineMarks rest = heard.marks(afterDip, to, frames(0.2));
                // Anything after the dip must hold no second run of 64 or more zero frames.
                zeros += rest.longestZeros >= 64 ? 1 : 0;
                EXPECT_LT(rest.longestZeros, 64u) << marks[k].what << " at " << rate << " Hz: a second silence";
                continue;
            }
            // For every other change, any edge or any run of 64 zero frames fails the stretch.
            clicks += m.edges > 0 ? 1 : 0;
            zeros += m.longestZeros >= 64 ? 1 : 0;
            EXPECT_EQ(m.edges, 0u) << marks[k].what << " at " << rate << " Hz: residual " << m.residualDB << " dB";
            EXPECT_LT(m.longestZeros, 64u) << marks[k].what << " at " << rate << " Hz";
        }
        std::printf("%s at %d Hz: %zu changes, %zu with clicks (%zu edges), loudest residual %.1f dB, largest "
                    "step %.1fx the sine's, %zu with zero runs, %zu excused, %zu stalls\n",
                    nameOf(change), rate, marks.size(), clicks, edges, loudest, step, zeros, excused, stalls);
        // Integer division: with 8 or 10 marks, at most 2 stretches may be excused.
        EXPECT_LE(excused, marks.size() / 4) << "the player starved or the graph stalled too often to judge";
    }

    quorel::test::TemporaryHome home;
    QTemporaryDir dir;
    quorel::test::DaemonWatch daemon;
    int rate = 48000;
    Change change = Change::bands;
    double sine = 200;
    DSPSettings settings;
    bool processed = true;
    std::unique_ptr<PipeWireContext> context;
    std::unique_ptr<ChainFilter> recorder;
    std::unique_ptr<ServerObject> fromSpeaker, fromOurs;
    Tape tape;
    QProcess player;
    std::unique_ptr<SystemModel> model;
    std::vector<Mark> marks;
};

TEST_P(SmoothChangesE2E, ReachTheSpeakerWithoutAClickOrASilence)
{
    const auto& presets = BuiltInPresets::all();
    switch (change) {
    case Change::bands:
        // Bands to and from 0 dB: a preset with bands set, then Neutral.
        startProcessing();
        play(200);
        // Eight changes alternating between withBands and all-default settings, starting with
        // bands.
        for (int i = 0; i < 8; ++i) configure(i % 2 ? DSPSettings() : withBands(), true, i % 2 ? "neutral" : "bands");
        break;
    case Change::bassCut:
        startProcessing();
        play(60);
        for (int i = 0; i < 8; ++i) {
            DSPSettings s;
            s.highPassHz = i % 2 ? 0 : 150;
            configure(s, true, i % 2 ? "cut off" : "cut 150 Hz");
        }
        break;
    case Change::bassHarmonics:
        startProcessing();
        play(60);
        for (int i = 0; i < 8; ++i) {
            DSPSettings s;
            s.bassHarmonics = i % 2 ? 0 : 1;
            configure(s, true, i % 2 ? "harmonics 0" : "harmonics 1");
        }
        break;
    case Change::presets:
        startProcessing();
        play(200);
        for (size_t i = 1; i <= 10; ++i) {
            const SoundPreset& preset = presets[i % presets.size()];
            // The label drops the id's first eight characters; with i running from 1 to 10, the
            // index wraps around when there are fewer presets.
            configure(preset.applied(DSPSettings()), true, preset.id.toStdString().substr(8));
        }
        break;
    case Change::headphones:
        // One catalog profile for another.
        startProcessing();
        play(200);
        for (int i = 0; i < 8; ++i) {
            DSPSettings s;
            s.headphoneProfile = HeadphoneCatalog::profile(i % 2 ? QStringLiteral("autoeq.sennheiser-hd-600")
                                                                 : QStringLiteral("autoeq.sennheiser-hd-650"));
            configure(s, true, i % 2 ? "HD 600" : "HD 650");
        }
        break;
    case Change::samePreset:
        // Set before startProcessing, so every configure repeats the settings already in effect.
        settings = presets[1].applied(DSPSettings());
        startProcessing();
        play(200);
        for (int i = 0; i < 8; ++i) configure(settings, true, "again");
        break;
    case Change::processed:
        settings = withBands();
        startProcessing();
        play(200);
        // The bands stay set while processed alternates, starting with false.
        for (int i = 0; i < 8; ++i) configure(settings, i % 2 != 0, i % 2 ? "processed" : "original");
        break;
    case Change::toggle:
        startProcessing();
        play(200);
        // Ten toggles starting with off (i = 0) and ending on.
        for (int i = 0; i < 10; ++i) toggle(i % 2 != 0);
        break;
    }
    // A fatal assertion inside a helper returns only from that helper, so this stops the test
    // before judge runs on a partial recording.
    if (HasFatalFailure()) return;
    // If the watch reports that the daemon crashed, the recording means nothing and the case is
    // skipped.
    if (daemon.crashed()) GTEST_SKIP() << "PipeWire's daemon crashed under the test";
    judge();
}

std::string caseName(const testing::TestParamInfo<std::tuple<Change, int>>& info)
{
    // Gives names such as bands_44100.
    return std::string(nameOf(std::get<0>(info.param))) + "_" + std::to_string(std::get<1>(info.param));
}

// Eight changes at two rates: sixteen cases.
INSTANTIATE_TEST_SUITE_P(Changes, SmoothChangesE2E,
                         testing::Combine(testing::Values(Change::bands, Change::bassCut, Change::bassHarmonics,
                                                          Change::presets, Change::headphones, Change::samePreset,
                                                          Change::processed, Change::toggle),
                                          testing::Values(44100, 48000)),
                         caseName);

}  // namespace
