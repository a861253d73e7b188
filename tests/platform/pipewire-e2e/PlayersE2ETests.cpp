// The players that no session manager moves: JACK programs (through pw-jack), and programs told to
// play on one device. Processing takes the first in and gives them back to the device as it
// stops; it leaves the second where they asked to play.
#include "HeadlessServer.h"
#include "Recorders.h"
#include "SoundCheck.h"
#include "TestSupport.h"
#include "ToolProcess.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using quorel::test::HeadlessServer;
using quorel::test::PulseRecorder;
using quorel::test::run;
using quorel::test::SoundCheck;
using quorel::test::ToolProcess;
using quorel::test::waitUntil;

namespace {

constexpr double toneDBFS = -20;               // peak
constexpr double toneRMS = toneDBFS - 3.0103;  // a sine's RMS is 3 dB below its peak

bool isOurs(const QString& node) { return node.startsWith("local.quorel.aggregate."); }

// The node that output port `port` of `node` feeds, empty when it is not linked.
QString linkedTo(const QString& node, const QString& port)
{
    const QRegularExpression pattern("^" + QRegularExpression::escape(node + ":" + port) + R"(\n\s*\|-> ([^:]+):)",
                                     QRegularExpression::MultilineOption);
    return pattern.match(run("pw-link", {"-l"})).captured(1);
}

// Processing with a boost of 6 dB, so that what passes through it is told by its level.
class Processing {
public:
    void start()
    {
        tool_.start({"capture", "--seconds", "120", "--settings", R"({"boostDB": 6})"});
        ASSERT_TRUE(tool_.waitForLine([](const QJsonObject& o) { return o.contains("info"); }, 20000))
            << tool_.errorText().toStdString();
    }
    // As the application quits, or processing is switched off.
    void stop()
    {
        ::kill(pid_t(tool_.process().processId()), SIGINT);
        EXPECT_EQ(tool_.finish(), 0) << tool_.errorText().toStdString();
    }
    void kill()
    {
        tool_.process().kill();
        tool_.process().waitForFinished(5000);
    }
    ~Processing()
    {
        if (tool_.process().state() != QProcess::NotRunning) kill();
    }

private:
    ToolProcess tool_;
};

// A JACK program that plays a tone (peak `dBFS`, `frequency` Hz) on the first physical playback
// ports it finds.
class JackProgram {
public:
    JackProgram(const QString& name, double dBFS, int frequency) : name_(name)
    {
        process_.start("pw-jack", {quorel::test::buildPath("tests/platform/pipewire-e2e/e2e_jack_tone"), name,
                                   QString::number(dBFS), "120", QString::number(frequency)});
    }
    ~JackProgram()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // The node its first port plays to, once it has connected.
    QString connected()
    {
        if (!process_.waitForReadyRead(quorel::test::scaledWait(10000))) return {};
        return linkedTo(name_, "out_1");
    }
    QString linked() const { return linkedTo(name_, "out_1"); }
    // PipeWire 1.x lists only a sound card's playback ports to JACK programs as physical, not a
    // virtual sink's such as the stand-in speaker: the program then finds none and exits.
    bool foundNoPhysicalPort()
    {
        process_.waitForFinished(1000);
        return process_.state() == QProcess::NotRunning && process_.exitCode() == 3;
    }

private:
    QString name_;
    QProcess process_;
};

// The longest silence on the speaker, in seconds, from the moment `change` is made while a
// recorder listens, over `seconds` after it.
double longestSilenceAround(const std::function<void()>& change, double seconds, const QString& folder)
{
    const QString path = folder + "/around.wav";
    PulseRecorder recorder(path);
    if (!recorder.isStarted()) return -1;
    QThread::msleep(200);
    change();
    QThread::msleep(unsigned(seconds * 1000));
    recorder.stop();
    const std::vector<double> levels = SoundCheck::blockLevels(path, 20);
    size_t first = 0;
    while (first < levels.size() && levels[first] < -40) ++first;
    size_t longest = 0, silent = 0;
    for (size_t i = first; i < levels.size(); ++i) {
        silent = levels[i] < -40 ? silent + 1 : 0;
        longest = std::max(longest, silent);
    }
    return first == levels.size() ? seconds : double(longest) * 0.02;
}

}  // namespace

// A JACK program started before processing is taken in and processed; at a stop it plays on the
// speaker at once, as does one started while processing ran (which connected to our sink, listed
// to JACK programs as a physical output); and a Quorel that starts after one was killed takes
// both in again. The first plays 30 dB below the second, under what counts as silence: the
// silence measured at the stop is the second's.
TEST(PlayersE2E, JackProgramsArePlayersLikeAnyOther)
{
    HeadlessServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    QTemporaryDir dir;
    JackProgram before("e2e_jack_before", toneDBFS - 30, 1000);
    const QString connected = before.connected();
    if (connected.isEmpty() && before.foundNoPhysicalPort())
        GTEST_SKIP() << "this PipeWire lists no virtual sink's ports to JACK programs as physical";
    ASSERT_EQ(connected.toStdString(), "test_speakers");

    Processing processing;
    ASSERT_NO_FATAL_FAILURE(processing.start());
    EXPECT_TRUE(waitUntil([&] { return isOurs(before.linked()); })) << before.linked().toStdString();
    EXPECT_NEAR(SoundCheck::heardLevel("test_speakers", dir.path()), toneRMS - 30 + 6, 0.5);
    JackProgram during("e2e_jack_during", toneDBFS, 1500);
    EXPECT_TRUE(isOurs(during.connected()));

    const double silence = longestSilenceAround([&] { processing.stop(); }, 1.5, dir.path());
    std::fprintf(stderr, "the JACK program was silent for %.2f s at the stop\n", silence);
    EXPECT_LT(silence, 0.1);
    EXPECT_EQ(before.linked().toStdString(), "test_speakers");
    EXPECT_EQ(during.linked().toStdString(), "test_speakers");
    EXPECT_NEAR(SoundCheck::heardLevel("test_speakers", dir.path()), toneRMS, 0.5);

    Processing again;
    ASSERT_NO_FATAL_FAILURE(again.start());
    EXPECT_TRUE(waitUntil([&] { return isOurs(before.linked()) && isOurs(during.linked()); }))
        << before.linked().toStdString() << ", " << during.linked().toStdString();
    EXPECT_NEAR(SoundCheck::heardLevel("test_speakers", dir.path()), toneRMS + 6, 0.5);
    again.kill();
    Processing afterTheCrash;
    ASSERT_NO_FATAL_FAILURE(afterTheCrash.start());
    EXPECT_TRUE(waitUntil([&] { return isOurs(before.linked()) && isOurs(during.linked()); }))
        << before.linked().toStdString() << ", " << during.linked().toStdString();
    EXPECT_NEAR(SoundCheck::heardLevel("test_speakers", dir.path()), toneRMS + 6, 0.5);
    afterTheCrash.stop();
}

// Programs told to play on the speaker, the default device (pw-play --target, paplay -d,
// PULSE_SINK), play there unprocessed through a start, a stop and a start again, whether they
// started before processing or while it ran; a recorder of the speaker's own monitor records it
// throughout.
TEST(PlayersE2E, AStreamThatNamedItsDeviceStaysThere)
{
    HeadlessServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    ASSERT_TRUE(SoundCheck::writeTone(tone, 60, toneDBFS));
    QProcess native, pulse, recorder;
    native.start("pw-play", {"--target", "test_speakers", "-P", "{ node.name=e2e_native }", tone});
    pulse.start("paplay", {"-d", "test_speakers", "--client-name=e2e_pulse", "--stream-name=e2e_pulse", tone});
    // What the README's known limits say to record for what is heard: the device's own monitor.
    recorder.start("parec", {"-d", "test_speakers.monitor", "--client-name=e2e_recorder", "/dev/null"});
    ASSERT_TRUE(native.waitForStarted() && pulse.waitForStarted() && recorder.waitForStarted());
    const QRegularExpression recorded(R"(^e2e_recorder:input_FL\n\s*\|<- ([^:]+):)",
                                      QRegularExpression::MultilineOption);
    auto recordedFrom = [&] { return recorded.match(run("pw-link", {"-l"})).captured(1); };
    ASSERT_TRUE(waitUntil([&] { return recordedFrom() == "test_speakers"; })) << recordedFrom().toStdString();
    ASSERT_TRUE(waitUntil([] { return linkedTo("e2e_native", "output_FL") == "test_speakers"; }));
    auto pulseLinked = [] {
        const QRegularExpression pattern(R"(^(e2e_\S+):output_FL\n\s*\|-> ([^:]+):)",
                                         QRegularExpression::MultilineOption);
        QStringList sinks;
        for (auto it = pattern.globalMatch(run("pw-link", {"-l"})); it.hasNext();) {
            const auto m = it.next();
            if (m.captured(1) != "e2e_native") sinks << m.captured(2);
        }
        return sinks;
    };
    ASSERT_TRUE(waitUntil([&] { return pulseLinked().size() == 1; })) << pulseLinked().join(", ").toStdString();

    auto expectOnTheSpeaker = [&](const char* when) {
        QThread::msleep(500);
        EXPECT_EQ(linkedTo("e2e_native", "output_FL").toStdString(), "test_speakers") << when;
        for (const QString& sink : pulseLinked()) EXPECT_EQ(sink.toStdString(), "test_speakers") << when;
        EXPECT_EQ(recordedFrom().toStdString(), "test_speakers") << when;
    };
    Processing processing;
    ASSERT_NO_FATAL_FAILURE(processing.start());
    expectOnTheSpeaker("after the start");
    QProcess during;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PULSE_SINK", "test_speakers");
    during.setProcessEnvironment(environment);
    during.start("paplay", {"--client-name=e2e_during", tone});
    ASSERT_TRUE(during.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return pulseLinked().size() == 2; }));
    expectOnTheSpeaker("while processing runs");
    processing.stop();
    expectOnTheSpeaker("after the stop");
    Processing again;
    ASSERT_NO_FATAL_FAILURE(again.start());
    expectOnTheSpeaker("after the second start");
    again.stop();
    for (QProcess* p : {&native, &pulse, &during, &recorder}) {
        p->kill();
        p->waitForFinished(3000);
    }
}
