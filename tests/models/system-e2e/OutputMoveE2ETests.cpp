// A new output while a player plays through processing: the desktop's own default changed (as a
// sound menu does) or an output chosen in Quorel. The players stay on Quorel's sink and the
// processed sound moves to the new device: nothing unprocessed is heard on either device, and
// nothing on the old one once the new one plays. One recording holds both devices on one clock.
#include "HeadlessServer.h"
#include "LiveModelOptions.h"
#include "PipeWireAudioBackend.h"
#include "PipeWireContext.h"
#include "PulseDevices.h"
#include "Recorders.h"
#include "SoundCheck.h"
#include "SystemModel.h"
#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>

using namespace quorel;
using quorel::test::LinkedRecorder;
using quorel::test::run;
using quorel::test::SoundCheck;
using quorel::test::waitUntil;

namespace {

constexpr double toneRMS = -20 - 3.0103;      // the tone's level: -20 dBFS peak
constexpr double processedRMS = toneRMS + 6;  // through the chain, boosted by 6 dB
constexpr double blockMS = 10;

QString pactl(const QStringList& arguments, bool* ok = nullptr) { return run("pactl", arguments, ok); }

bool ourSinkIsTheDefault() { return pactl({"get-default-sink"}).startsWith("local.quorel.aggregate."); }

// What a recording of both devices holds once the tone started, in 10 ms blocks.
struct Heard {
    double unprocessedOnOldMS = 0;  // the tone at its own level: it went past the chain
    double unprocessedOnNewMS = 0;
    double longestGapMS = 0;   // neither device played
    double oldAfterNewMS = 0;  // the old device still played once the new one did
    double newLevel = -200;    // at the end
    double oldLevel = -200;
    bool complete = false;

    std::string describe() const
    {
        char text[256];
        std::snprintf(text, sizeof text,
                      "unprocessed %.0f ms on the old device and %.0f ms on the new, longest gap %.0f ms, old "
                      "device on %.0f ms after the new began; at the end %.1f dB on the new, %.1f dB on the old",
                      unprocessedOnOldMS, unprocessedOnNewMS, longestGapMS, oldAfterNewMS, newLevel, oldLevel);
        return text;
    }
};

Heard analyse(const QString& file)
{
    const std::vector<double> oldDevice = SoundCheck::blockLevels(file, blockMS, 0);
    const std::vector<double> newDevice = SoundCheck::blockLevels(file, blockMS, 1);
    Heard heard;
    const auto sounds = [](double level) { return level > -40; };
    // A block the sound starts or ends in reads lower than either level; two in a row at the
    // tone's own level are what the chain did not process.
    const auto unprocessed = [](const std::vector<double>& levels, size_t from) {
        size_t count = 0;
        for (size_t i = from; i + 1 < levels.size(); ++i)
            if (std::fabs(levels[i] - toneRMS) < 1.5 && std::fabs(levels[i + 1] - toneRMS) < 1.5) ++count;
        return double(count) * blockMS;
    };
    size_t first = 0;
    while (first < oldDevice.size() && !sounds(oldDevice[first]) && !sounds(newDevice[first])) ++first;
    first += 5;  // the player's first blocks
    if (oldDevice.size() < first + 300) return heard;
    const size_t end = oldDevice.size() - 5;  // the recorder's last blocks
    heard.unprocessedOnOldMS = unprocessed(oldDevice, first);
    heard.unprocessedOnNewMS = unprocessed(newDevice, first);
    size_t gap = 0, longest = 0;
    for (size_t i = first; i < end; ++i) {
        gap = sounds(oldDevice[i]) || sounds(newDevice[i]) ? 0 : gap + 1;
        longest = std::max(longest, gap);
    }
    heard.longestGapMS = double(longest) * blockMS;
    size_t newBegan = first;
    while (newBegan < end && !sounds(newDevice[newBegan])) ++newBegan;
    size_t oldOn = 0;
    for (size_t i = newBegan; i < end; ++i) oldOn += sounds(oldDevice[i]) ? 1 : 0;
    heard.oldAfterNewMS = double(oldOn) * blockMS;
    heard.newLevel = SoundCheck::medianLevel(newDevice, end - 100, end);
    heard.oldLevel = SoundCheck::medianLevel(oldDevice, end - 100, end);
    heard.complete = true;
    return heard;
}

class OutputMoveE2E : public testing::Test {
protected:
    void SetUp() override
    {
        pactl({"set-default-sink", "test_speakers"});
        ASSERT_TRUE(waitUntil([] { return pactl({"get-default-sink"}) == "test_speakers"; }));
        bool ok = false;
        module_ = pactl({"load-module", "module-null-sink", "sink_name=other_speakers",
                         "sink_properties=device.description=Other-speakers"},
                        &ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(waitUntil([] { return pactl({"list", "short", "sinks"}).contains("other_speakers"); }));
        ASSERT_TRUE(SoundCheck::writeTone(dir_.filePath("tone.wav"), 30, -20));

        SystemModel::Options options = quorel::test::liveModelOptions();
        options.noPrime = true;
        model_ = std::make_unique<SystemModel>(std::move(options));
        QObject::connect(model_.get(), &SystemModel::statusChanged,
                         [this] { statuses_.append(model_->status().text()); });
        DSPSettings settings;
        settings.boostDB = 6;
        model_->configure(settings, true);
        model_->setActive(true);
        ASSERT_TRUE(waitUntil([&] { return model_->isActive(); })) << model_->status().text().toStdString();
        ASSERT_TRUE(waitUntil(ourSinkIsTheDefault));
    }

    void TearDown() override
    {
        player_.kill();
        player_.waitForFinished(3000);
        model_.reset();
        pactl({"unload-module", module_});
    }

    // Plays the tone through processing for a second and a half, runs `change`, and records both
    // devices for three seconds more.
    Heard playThrough(const std::function<void()>& change)
    {
        // The left monitor channel of both devices side by side (left: the old, right: the new),
        // through links of its own, so no session manager moves it.
        LinkedRecorder recorder("e2e_two_devices", dir_.filePath("heard.wav"));
        EXPECT_TRUE(recorder.ready());
        EXPECT_TRUE(recorder.link("test_speakers:monitor_FL", "FL"));
        EXPECT_TRUE(recorder.link("other_speakers:monitor_FL", "FR"));
        player_.start("pw-play", {"-P", "{ node.name=e2e_player }", dir_.filePath("tone.wav")});
        EXPECT_TRUE(player_.waitForStarted());
        quorel::test::processEventsFor(1500);
        statuses_.clear();
        change();
        quorel::test::processEventsFor(3000);
        recorder.stop();
        const Heard heard = analyse(dir_.filePath("heard.wav"));
        std::fprintf(stderr, "%s\n", heard.describe().c_str());
        return heard;
    }

    std::unique_ptr<SystemModel> model_;
    QStringList statuses_;
    QTemporaryDir dir_;

private:
    QProcess player_;
    QString module_;
};

void expectMovedWithoutUnprocessedSound(const Heard& heard)
{
    ASSERT_TRUE(heard.complete) << "the recording was too short";
    EXPECT_EQ(heard.unprocessedOnNewMS, 0) << heard.describe();
    EXPECT_EQ(heard.unprocessedOnOldMS, 0) << heard.describe();
    // A link change takes a cycle (21 ms at 1024 frames, up to three 10 ms blocks); a loaded
    // machine may drop one more.
    EXPECT_LE(heard.longestGapMS, 50) << heard.describe();
    // The new links play before the old ones go: the old device plays on for a cycle or two.
    EXPECT_LE(heard.oldAfterNewMS, 60) << heard.describe();
    EXPECT_NEAR(heard.newLevel, processedRMS, 1.0) << heard.describe();
    EXPECT_LT(heard.oldLevel, -60) << heard.describe();
}

// The silences in the left channel of a recording of a steady tone, as runs of silent 10 ms
// blocks: how many began before and after `split` seconds, and the longest.
struct Silences {
    int before = 0, after = 0;
    double longestMS = 0;
};

Silences silences(const QString& file, double split)
{
    const std::vector<double> levels = SoundCheck::blockLevels(file, blockMS, 0);
    size_t first = 0;
    while (first < levels.size() && levels[first] < -40) ++first;
    Silences found;
    size_t run = 0;
    for (size_t i = first + 1; i + 5 < levels.size(); ++i) {
        run = levels[i] < -60 ? run + 1 : 0;
        found.longestMS = std::max(found.longestMS, double(run) * blockMS);
        if (run == 1) ++(double(i) * blockMS / 1000 < split ? found.before : found.after);
    }
    return found;
}

}  // namespace

// The desktop's sound menu makes another device the default: it becomes the output, and our sink
// the default again at once.
TEST_F(OutputMoveE2E, ADefaultTheDesktopChoosesBecomesTheOutputWithoutUnprocessedSound)
{
    const Heard heard = playThrough([] { pactl({"set-default-sink", "other_speakers"}); });
    expectMovedWithoutUnprocessedSound(heard);
    EXPECT_TRUE(ourSinkIsTheDefault());
    EXPECT_TRUE(model_->isActive());
    ASSERT_TRUE(model_->info());
    EXPECT_EQ(model_->info()->deviceName, "Other-speakers");
    EXPECT_EQ(model_->status().text(), "Processing system audio on Other-speakers.")
        << statuses_.join(" / ").toStdString();
    model_->shutdown();
    EXPECT_EQ(pactl({"get-default-sink"}), "other_speakers");
}

TEST_F(OutputMoveE2E, AnOutputChosenInQuorelPlaysThereWithoutUnprocessedSound)
{
    const Heard heard = playThrough([&] { model_->setOutputDevice(QString("other_speakers")); });
    expectMovedWithoutUnprocessedSound(heard);
    EXPECT_TRUE(ourSinkIsTheDefault());
    ASSERT_TRUE(model_->info());
    EXPECT_EQ(model_->info()->deviceName, "Other-speakers");
    EXPECT_EQ(model_->info()->capturedDeviceName, "Test speakers");
    EXPECT_EQ(model_->status().text(), "Processing system audio on Other-speakers.")
        << statuses_.join(" / ").toStdString();
    model_->shutdown();
    EXPECT_EQ(pactl({"get-default-sink"}), "test_speakers");
}

// Choosing the device processing already plays to changes nothing.
TEST_F(OutputMoveE2E, ChoosingTheDeviceInUseChangesNothing)
{
    const Heard heard = playThrough([&] { model_->setOutputDevice(QString("test_speakers")); });
    ASSERT_TRUE(heard.complete);
    EXPECT_EQ(heard.unprocessedOnOldMS, 0) << heard.describe();
    EXPECT_LE(heard.longestGapMS, 50) << heard.describe();  // a cycle or two a loaded machine drops
    EXPECT_NEAR(heard.oldLevel, processedRMS, 1.0) << heard.describe();
    EXPECT_TRUE(statuses_.isEmpty()) << statuses_.join(" / ").toStdString();
}

// The sound menu names the device in use, again and again, and another now and then, with a player
// that plays through Pulse and one through PipeWire: the session manager never links either to a
// device (it did, for a cycle or so, in some picks: a gap, or the player heard unprocessed). A
// stream that had a target naming a sink of a Quorel's that is gone (one ended without letting go)
// follows the default again.
namespace {

// The players' targets and where they play, for a failure's message.
std::string whereThePlayersAre(pipewire::PipeWireContext& context, const std::map<std::string, uint32_t>& players)
{
    const std::map<uint32_t, std::string> targets = context.streamTargets();
    std::string text;
    for (const auto& [name, id] : players) {
        const auto target = targets.find(id);
        text += "\n  " + name + " (target " + (target != targets.end() ? target->second : "none") + ") plays to:";
        for (const pipewire::PipeWireContext::Link& l : context.linksOf(id))
            if (const auto peer = context.node(l.inputNode); l.outputNode == id && peer) text += " " + peer->name;
    }
    return text;
}

}  // namespace

TEST_F(OutputMoveE2E, PlayersStayInQuorelWhateverTheSoundMenuNames)
{
    int error = 0;
    const std::unique_ptr<pipewire::PipeWireContext> context = pipewire::PipeWireContext::connect(error);
    ASSERT_TRUE(context) << error;
    QProcess pulsePlayer, nativePlayer, left;
    pulsePlayer.setProcessEnvironment([] {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PULSE_PROP", "node.name=e2e_pulse_player");
        return environment;
    }());
    pulsePlayer.start("paplay", {dir_.filePath("tone.wav")});
    nativePlayer.start("pw-play", {"-P", "{ node.name=e2e_native_player }", dir_.filePath("tone.wav")});
    left.start("pw-play", {"-P", "{ node.name=e2e_left_player }", dir_.filePath("tone.wav")});
    std::map<std::string, uint32_t> players;
    ASSERT_TRUE(waitUntil([&] {
        for (const char* name : {"e2e_pulse_player", "e2e_native_player", "e2e_left_player"})
            if (const auto node = context->nodeNamed(name)) players[name] = node->id;
        return players.size() == 3;
    }));
    ASSERT_TRUE(context->setStreamTarget(players["e2e_left_player"], "local.quorel.aggregate.gone"));
    EXPECT_TRUE(waitUntil([&] {
        const std::map<uint32_t, std::string> targets = context->streamTargets();
        return targets.size() == 3 && std::all_of(targets.begin(), targets.end(), [](const auto& t) {
                   return t.second.starts_with("local.quorel.aggregate.") && !t.second.ends_with(".gone");
               });
    })) << "a player was not kept in Quorel's sink, or the target of a sink that is gone stayed"
        << whereThePlayersAre(*context, players);
    // Links from the players straight to a device, as the server tells of them.
    std::atomic<int> straight{0};
    const uint64_t handler = context->addChangeHandler([&] {
        for (const auto& [name, id] : players)
            for (const pipewire::PipeWireContext::Link& l : context->linksOf(id))
                if (const auto peer = context->node(l.inputNode);
                    l.outputNode == id && peer && !peer->name.starts_with("local.quorel.aggregate."))
                    ++straight;
    });
    for (int pick = 0; pick < 20; ++pick) {
        pactl({"set-default-sink", pick % 5 == 2 ? "other_speakers" : "test_speakers"});
        quorel::test::processEventsFor(300);
    }
    context->removeChangeHandler(handler);
    EXPECT_EQ(straight.load(), 0) << "the players were linked straight to a device";
    EXPECT_TRUE(ourSinkIsTheDefault());
    // Once processing stops, they follow the default again.
    model_->shutdown();
    EXPECT_EQ(pactl({"get-default-sink"}), "test_speakers");
    EXPECT_TRUE(waitUntil([&] { return context->streamTargets().empty(); })) << whereThePlayersAre(*context, players);
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& [name, id] : players) {
            const std::vector<pipewire::PipeWireContext::Link> links = context->linksOf(id);
            if (!std::any_of(links.begin(), links.end(), [&](const auto& l) {
                    return l.outputNode == id && context->node(l.inputNode)
                           && context->node(l.inputNode)->name == "test_speakers";
                }))
                return false;
        }
        return true;
    })) << "a player did not play on the device once processing stopped"
        << whereThePlayersAre(*context, players);
    for (QProcess* p : {&pulsePlayer, &nativePlayer, &left}) {
        p->kill();
        p->waitForFinished(3000);
    }
}

// Moves between a device that drives the graph (a sound card's priority) and one that follows it,
// from the sound menu, while players that named either device play there: they stay there. (A
// player that named a device, started while Quorel processed, was taken into Quorel's sink as the
// sound menu named that device.) Each move joins Quorel's running nodes to the graph of a device,
// which costs that device a cycle (PipeWire 0.3: the one that drives; 1.x: the other, now and then
// two in a row): at most two a move, beyond what the machine loses without moves.
TEST_F(OutputMoveE2E, PlayersThatNamedADeviceStayThereThroughMoves)
{
    bool ok = false;
    run("pw-cli",
        {"create-node", "adapter",
         "{ factory.name=support.null-audio-sink node.name=driving_speakers node.description=Driving "
         "media.class=Audio/Sink object.linger=true audio.position=[FL FR] priority.driver=1000 }"},
        &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(waitUntil([] { return pactl({"list", "short", "sinks"}).contains("driving_speakers"); }));
    ASSERT_TRUE(SoundCheck::writeTone(dir_.filePath("silence.wav"), 40, -200));
    const QStringList devices{"test_speakers", "driving_speakers"};
    QProcess named[2], silent;
    for (int i = 0; i < 2; ++i) {
        named[i].start("pw-play", {"--target", devices[i], dir_.filePath("tone.wav")});
        ASSERT_TRUE(named[i].waitForStarted());
    }
    silent.start("pw-play", {dir_.filePath("silence.wav")});  // through Quorel, heard nowhere
    ASSERT_TRUE(silent.waitForStarted());
    quorel::test::processEventsFor(1500);
    constexpr int moves = 10;
    {
        LinkedRecorder onTest("e2e_on_test", dir_.filePath("test_speakers.wav"));
        LinkedRecorder onDriving("e2e_on_driving", dir_.filePath("driving_speakers.wav"));
        ASSERT_TRUE(onTest.ready() && onDriving.ready());
        ASSERT_TRUE(onTest.link("test_speakers:monitor_FL", "FL"));
        ASSERT_TRUE(onDriving.link("driving_speakers:monitor_FL", "FL"));
        quorel::test::processEventsFor(5000);
        for (int move = 0; move < moves; ++move) {
            pactl({"set-default-sink", devices[(move + 1) % 2]});
            quorel::test::processEventsFor(1000);
        }
        EXPECT_TRUE(ourSinkIsTheDefault());
        EXPECT_TRUE(model_->isActive());
    }
    for (const QString& device : devices) {
        // The recorders began a moment after they were made: the moves come from 4.5 s on.
        const Silences heard = silences(dir_.filePath(device + ".wav"), 4.5);
        std::fprintf(stderr, "%s: %d cycles lost in 4.5 s without moves, %d in %d moves, the longest %.0f ms\n",
                     device.toUtf8().constData(), heard.before, heard.after, moves, heard.longestMS);
        EXPECT_LE(heard.longestMS, 100) << device.toStdString() << ": its player left it";
        EXPECT_LE(heard.after, 2 * moves + 3 * heard.before) << device.toStdString() << " lost cycles to the moves";
    }
    for (QProcess* p : {&named[0], &named[1], &silent}) {
        p->kill();
        p->waitForFinished(3000);
    }
    model_->shutdown();
    run("pw-cli", {"destroy", "driving_speakers"});
}
