// The capture engine on a real (headless) PipeWire server, driven through quorel-tool as the
// application would drive it.
#include "HeadlessServer.h"
#include "Recorders.h"
#include "SoundCheck.h"
#include "ToolProcess.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using quorel::test::HeadlessServer;
using quorel::test::PulseRecorder;
using quorel::test::run;
using quorel::test::SoundCheck;
using quorel::test::ToolProcess;

namespace {

constexpr double toneDBFS = -20;               // peak
constexpr double toneRMS = toneDBFS - 3.0103;  // a sine's RMS is 3 dB below its peak

bool hasKey(const QJsonObject& o, const char* key) { return o.contains(QLatin1String(key)); }

QString defaultSink() { return run("pactl", {"get-default-sink"}); }

QString configuredDefaultSink() { return run("pw-metadata", {"-n", "default", "0", "default.configured.audio.sink"}); }

bool sinkListed(const QString& prefix) { return run("pactl", {"list", "short", "sinks"}).contains(prefix); }

// The blocks of `channel` from the first one where the tone is heard in the left channel,
// without the fade-in block.
std::vector<double> heardTone(const QString& path, int channel = 0)
{
    const auto left = SoundCheck::blockLevels(path, 20, 0);
    size_t first = 0;
    while (first < left.size() && left[first] < -45) ++first;
    if (first + 2 >= left.size()) return {};
    const auto levels = channel == 0 ? left : SoundCheck::blockLevels(path, 20, channel);
    return std::vector<double>(levels.begin() + long(first + 2), levels.end());
}

class CaptureE2E : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<HeadlessServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(server_->isRunning()) << server_->error().toStdString();
        ASSERT_EQ(defaultSink(), "test_speakers");
    }

    // In both channels, or only in `channel`.
    QString tone(double seconds, int channel = -1)
    {
        const QString path = dir_.filePath(QString("tone-%1-%2.wav").arg(seconds).arg(channel));
        EXPECT_TRUE(SoundCheck::writeTone(path, seconds, toneDBFS, channel));
        return path;
    }

    static std::unique_ptr<HeadlessServer> server_;
    QTemporaryDir dir_;
};

std::unique_ptr<HeadlessServer> CaptureE2E::server_;

}  // namespace

TEST_F(CaptureE2E, ATonePlayedToTheDefaultIsHeardBoostedAndContinuousThenStopRestoresTheDefault)
{
    ToolProcess tool;
    tool.start({"capture", "--seconds", "5", "--settings", R"({"boostDB": 6})"});
    const auto info = tool.waitForLine([](const QJsonObject& o) { return hasKey(o, "info"); });
    ASSERT_TRUE(info) << tool.errorText().toStdString();
    EXPECT_EQ(info->value("info")["deviceName"].toString(), "Test speakers");
    EXPECT_TRUE(info->value("info")["capturedDeviceName"].isNull());
    EXPECT_EQ(info->value("info")["bufferFrames"].toInt(), 1024);
    EXPECT_TRUE(defaultSink().startsWith("local.quorel.aggregate."));
    EXPECT_FALSE(run("pactl", {"list", "short", "sinks"}).isEmpty());

    // The tone through us in the left channel; beside it, in the right, the same tone played
    // straight to the speaker, which tells a dropout of the machine from one of the path.
    const QString heard = dir_.filePath("heard.wav");
    {
        PulseRecorder recorder(heard);
        QProcess straight;
        straight.start("pw-play", {"--target", "test_speakers", tone(3.5, 1)});
        ASSERT_TRUE(straight.waitForStarted());
        QThread::msleep(300);
        bool ok = false;
        run("pw-play", {tone(2.5, 0)}, &ok);
        EXPECT_TRUE(ok);
        QThread::msleep(200);
        straight.kill();
        straight.waitForFinished(5000);
    }
    const auto last = tool.waitForLine([](const QJsonObject& o) { return o.value("final").toBool(); });
    ASSERT_TRUE(last);
    EXPECT_EQ(tool.finish(), 0);

    // Boosted by 6 dB, and only the boosted copy (the original beside it would read +9.5 dB),
    // without a dropout the straight tone does not have too.
    const auto levels = heardTone(heard, 0);
    const auto reference = heardTone(heard, 1);
    ASSERT_GT(levels.size(), 100u);
    const size_t steady = 100;  // two seconds of 20 ms blocks
    EXPECT_NEAR(SoundCheck::medianLevel(levels, 0, steady), toneRMS + 6, 0.5);
    EXPECT_NEAR(SoundCheck::medianLevel(reference, 0, steady), toneRMS, 0.5) << "the straight tone was not heard";
    size_t excused = 0;
    const auto lost = SoundCheck::blocksLost(levels, toneRMS + 6, reference, toneRMS, 0, steady, 1.0, &excused);
    // Under a heavy load the path through our filter now and then misses a cycle (two blocks)
    // that the straight tone does not; a path that glitches misses many more.
    if (lost.size() > 4)
        for (const size_t i : lost) ADD_FAILURE() << "block " << i << ": " << levels[i] << " dBFS through us";
    EXPECT_LE(excused, steady / 5) << "the machine dropped too much of the straight tone to judge";
    // A stream connecting or leaving (the recorder, the two players) may cost a cycle outside
    // the tone, and a busy machine that holds up the server's driver a few more: outside the two
    // seconds judged above (the capture runs five), or too short for the straight tone to miss a
    // block. Every cycle counted would be hundreds; what the path itself misses is heard, in the
    // lost blocks above.
    const QJsonObject stats = last->value("stats").toObject();
    EXPECT_LE(stats["overloads"].toInt(), 10 + int(excused) + int(lost.size()));
    EXPECT_EQ(stats["renderErrors"].toInt(), 0);
    EXPECT_EQ(stats["oversizedBuffers"].toInt(), 0);

    // Stop gave the default back and the virtual sink is gone.
    EXPECT_EQ(defaultSink(), "test_speakers");
    EXPECT_TRUE(configuredDefaultSink().contains("test_speakers"));
    EXPECT_FALSE(sinkListed("local.quorel.aggregate"));
}

TEST_F(CaptureE2E, UnprocessedPlaysTheOriginalLevel)
{
    ToolProcess tool;
    tool.start({"capture", "--seconds", "4", "--unprocessed", "--settings", R"({"boostDB": 6})"});
    ASSERT_TRUE(tool.waitForLine([](const QJsonObject& o) { return hasKey(o, "info"); }))
        << tool.errorText().toStdString();
    const QString heard = dir_.filePath("unprocessed.wav");
    {
        PulseRecorder recorder(heard);
        bool ok = false;
        run("pw-play", {tone(1.5)}, &ok);
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(tool.finish(), 0);
    const auto levels = heardTone(heard);
    ASSERT_GT(levels.size(), 60u);
    EXPECT_NEAR(SoundCheck::medianLevel(levels, 0, 60), toneRMS, 0.5);
}

TEST_F(CaptureE2E, SigtermStopsCleanly)
{
    ToolProcess tool;
    tool.start({"capture", "--seconds", "60"});
    ASSERT_TRUE(tool.waitForLine([](const QJsonObject& o) { return hasKey(o, "info"); }))
        << tool.errorText().toStdString();
    ::kill(pid_t(tool.process().processId()), SIGTERM);
    EXPECT_TRUE(tool.waitForLine([](const QJsonObject& o) { return o.value("final").toBool(); }, 5000));
    EXPECT_EQ(tool.finish(), 0);
    EXPECT_EQ(defaultSink(), "test_speakers");
    EXPECT_FALSE(sinkListed("local.quorel.aggregate"));
}

TEST_F(CaptureE2E, KillNineLeavesTheSpeakerDefaultAndTheToneUnprocessedAndTheNextStartRepairs)
{
    ToolProcess tool;
    tool.start({"capture", "--seconds", "60", "--settings", R"({"boostDB": 6})"});
    ASSERT_TRUE(tool.waitForLine([](const QJsonObject& o) { return hasKey(o, "info"); }))
        << tool.errorText().toStdString();
    const QString heard = dir_.filePath("killed.wav");
    {
        PulseRecorder recorder(heard);
        QProcess player;
        player.start("pw-play", {tone(4)});
        ASSERT_TRUE(player.waitForStarted());
        QThread::msleep(1500);
        ::kill(pid_t(tool.process().processId()), SIGKILL);
        tool.finish();
        EXPECT_TRUE(player.waitForFinished(10000));
        EXPECT_EQ(player.exitCode(), 0);
    }
    EXPECT_EQ(defaultSink(), "test_speakers");
    EXPECT_FALSE(sinkListed("local.quorel.aggregate"));
    const auto levels = heardTone(heard);
    ASSERT_GT(levels.size(), 150u);
    // Boosted while the engine ran, then the original level, still playing.
    EXPECT_NEAR(SoundCheck::medianLevel(levels, 5, 50), toneRMS + 6, 0.5);
    EXPECT_NEAR(SoundCheck::medianLevel(levels, 110, 160), toneRMS, 0.5);

    // The crashed run left the configured default on its vanished sink; the next run gives it
    // back to the speaker it replaced.
    EXPECT_TRUE(configuredDefaultSink().contains("local.quorel.aggregate"));
    ToolProcess next;
    next.start({"capture", "--seconds", "0.5"});
    EXPECT_EQ(next.finish(), 0) << next.errorText().toStdString();
    EXPECT_TRUE(configuredDefaultSink().contains("test_speakers")) << configuredDefaultSink().toStdString();
    EXPECT_EQ(defaultSink(), "test_speakers");
}

// The default set to the chosen output is taken back for our sink and becomes the real default;
// the output vanishing then hands the sound to the device left, without a restart. The default
// given back at the stop names the device that went (the desktop's own choice, as when it comes
// back), so the server plays to the one left.
TEST_F(CaptureE2E, TheDefaultTakenBackAndTheChosenOutputVanishingMoveTheOutput)
{
    bool ok = false;
    run("pw-cli",
        {"create-node", "adapter",
         "{ factory.name=support.null-audio-sink node.name=test_other node.description=\"Other speakers\" "
         "media.class=Audio/Sink object.linger=true audio.position=[FL FR] }"},
        &ok);
    ASSERT_TRUE(ok);
    for (int i = 0; i < 50 && !sinkListed("test_other"); ++i) QThread::msleep(100);

    ToolProcess tool;
    tool.start({"capture", "--seconds", "30", "--output", "test_other"});
    const auto info = tool.waitForLine([](const QJsonObject& o) { return hasKey(o, "info"); });
    ASSERT_TRUE(info) << tool.errorText().toStdString();
    EXPECT_EQ(info->value("info")["deviceName"].toString(), "Other speakers");
    EXPECT_EQ(info->value("info")["capturedDeviceName"].toString(), "Test speakers");
    const QString ours = defaultSink();

    const auto moved = [](const QJsonObject& o) { return o.value("event") == "outputMoved"; };
    run("pactl", {"set-default-sink", "test_other"}, &ok);
    auto line = tool.waitForLine(moved);
    ASSERT_TRUE(line) << tool.errorText().toStdString();
    EXPECT_EQ(line->value("info")["deviceName"].toString(), "Other speakers");
    EXPECT_TRUE(line->value("info")["capturedDeviceName"].isNull());
    EXPECT_EQ(defaultSink(), ours);

    run("pw-cli", {"destroy", "test_other"}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(tool.waitForLine([&](const QJsonObject& o) {
        return moved(o) && o.value("info")["deviceName"] == "Test speakers";
    })) << tool.errorText().toStdString();
    EXPECT_EQ(defaultSink(), ours);
    // Past the output's grace: nothing ends.
    EXPECT_FALSE(tool.waitForLine([](const QJsonObject& o) { return o.value("final").toBool(); }, 4000));
    ::kill(pid_t(tool.process().processId()), SIGINT);
    EXPECT_EQ(tool.finish(), 0) << tool.errorText().toStdString();
    EXPECT_FALSE(tool.errorText().contains("no longer available")) << tool.errorText().toStdString();
    EXPECT_EQ(defaultSink(), "test_speakers");
}

TEST_F(CaptureE2E, AnOutputUIDThatNamesNoDevicePlaysToTheDefault)
{
    ToolProcess tool;
    tool.start({"capture", "--seconds", "0.5", "--output", "no_such_device"});
    const auto info = tool.waitForLine([](const QJsonObject& o) { return hasKey(o, "info"); });
    ASSERT_TRUE(info) << tool.errorText().toStdString();
    EXPECT_EQ(info->value("info")["deviceName"].toString(), "Test speakers");
    EXPECT_TRUE(info->value("info")["capturedDeviceName"].isNull());
    EXPECT_EQ(tool.finish(), 0);
}

TEST_F(CaptureE2E, BadSettingsAreRefusedBeforeAnythingStarts)
{
    for (const QString& bad : {QString("{\"boostDB\": \"loud\"}"), QString("{not json"), QString("[1, 2]"),
                               QString("/no/such/settings.json")}) {
        ToolProcess tool;
        tool.start({"capture", "--seconds", "1", "--settings", bad});
        EXPECT_EQ(tool.finish(), 1) << bad.toStdString();
        EXPECT_FALSE(tool.errorText().isEmpty());
    }
    EXPECT_FALSE(sinkListed("local.quorel.aggregate"));
}

TEST(CaptureWithoutServer, ASoundServerThatIsNotRunningGivesTheReadFailure)
{
    QTemporaryDir empty;
    ToolProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_RUNTIME_DIR", "PIPEWIRE_RUNTIME_DIR"}) environment.insert(name, empty.path());
    environment.insert("PULSE_RUNTIME_PATH", empty.path() + "/pulse");
    environment.insert("PULSE_SERVER", "unix:" + empty.path() + "/pulse/native");
    environment.insert("XDG_CONFIG_HOME", empty.path() + "/config");
    tool.process().setProcessEnvironment(environment);
    tool.start({"capture", "--seconds", "1"});
    EXPECT_EQ(tool.finish(), 1);
    EXPECT_EQ(tool.errorText(), "The sound server is not running.");
}
