// WirePlumber stopped and started again while processing runs (a distribution's update does it).
// Its links go with it, and WirePlumber 0.4 never links again a stream that has already played.
// On a speaker that outlives it (a null sink of pipewire-pulse), the new one takes over no sink
// that has already played either, so it links nothing at all, with or without Quorel: the
// playing application plays on through Quorel's own links. On a speaker WirePlumber makes
// itself, as it makes a sound card's (it goes with it and comes back new), the playing
// application plays on once the speaker is back, and a new one is linked through Quorel again.
// When PipeWire's own daemon crashes under the restart, as 0.3.65's now and then does, each test
// checks what a desktop whose systemd starts the server again gets: processing back by itself.
#include "HeadlessServer.h"
#include "Recorders.h"
#include "SoundCheck.h"
#include "TestSupport.h"
#include "ToolProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>

using quorel::test::DaemonWatch;
using quorel::test::HeadlessServer;
using quorel::test::LinkedRecorder;
using quorel::test::run;
using quorel::test::SoundCheck;
using quorel::test::ToolProcess;
using quorel::test::waitUntil;

namespace {

bool sinkListed(const QString& name) { return run("pactl", {"list", "short", "sinks"}).contains(name); }

// The node that the first output of `node` feeds, empty when it is not linked.
QString linkedTo(const QString& node)
{
    const QRegularExpression pattern("^" + QRegularExpression::escape(node) + R"(:output_FL\n\s*\|-> ([^:]+):)",
                                     QRegularExpression::MultilineOption);
    return pattern.match(run("pw-link", {"-l"})).captured(1);
}

bool stopManager()
{
    const qint64 pid = HeadlessServer::sessionManagerPid();
    if (pid <= 0 || ::kill(pid_t(pid), SIGTERM) != 0) return false;
    return waitUntil([&] { return !QFile::exists("/proc/" + QString::number(pid)); });
}

// Records the speaker's monitor through links of our own, which outlive WirePlumber, by a node
// of a class WirePlumber does not take over, that runs on while the speaker is away.
class MonitorRecorder {
public:
    MonitorRecorder(const QString& speaker, const QString& file) : speaker_(speaker), recorder_("e2e_recorder", file) {}

    bool start() { return recorder_.ready() && listen(); }

    // Links it to the speaker's monitor when the speaker is there and not yet linked.
    bool listen()
    {
        if (run("pw-link", {"-l"}).contains(speaker_ + ":monitor_FL\n")) return true;
        const bool left = recorder_.link(speaker_ + ":monitor_FL", "FL");
        const bool right = recorder_.link(speaker_ + ":monitor_FR", "FR");
        return left && right;
    }

    void stop() { recorder_.stop(); }

private:
    QString speaker_;
    LinkedRecorder recorder_;
};

// A Lua script in WirePlumber's configuration, read by the next one to start: WirePlumber 0.4
// loads it from a main.lua.d file; 0.5 ignores those and loads it as a component of a
// wireplumber.conf.d fragment, which 0.4 ignores.
bool addManagerScript(const QString& name, const QByteArray& text)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + "/wireplumber";
    for (const char* folder : {"/scripts", "/main.lua.d", "/wireplumber.conf.d"})
        if (!QDir().mkpath(config + folder)) return false;
    const QString path = config + "/scripts/" + name + ".lua";
    QFile script(path);
    QFile load(config + "/main.lua.d/95-" + name + ".lua");
    QFile fragment(config + "/wireplumber.conf.d/95-" + name + ".conf");
    if (!script.open(QIODevice::WriteOnly) || !load.open(QIODevice::WriteOnly) || !fragment.open(QIODevice::WriteOnly))
        return false;
    script.write(text);
    load.write(QString("load_script(\"%1.lua\")\n").arg(name).toUtf8());
    fragment.write(QString("wireplumber.components = [\n"
                           "  { name = \"%1\", type = script/lua, provides = custom.%2 }\n"
                           "]\n"
                           "wireplumber.profiles = { main = { custom.%2 = required } }\n")
                       .arg(path, name)
                       .toUtf8());
    return script.flush() && load.flush() && fragment.flush();
}

// A speaker WirePlumber makes itself: a script in its configuration, read by a new one.
bool makeManagerSpeaker(const QString& speaker)
{
    const QString script = QString("speaker = Node(\"adapter\", { [\"factory.name\"] = \"support.null-audio-sink\",\n"
                                   "  [\"node.name\"] = \"%1\", [\"node.description\"] = \"Manager speakers\",\n"
                                   "  [\"media.class\"] = \"Audio/Sink\", [\"audio.position\"] = \"[ FL FR ]\" })\n"
                                   "speaker:activate(Feature.Proxy.BOUND)\n")
                               .arg(speaker);
    return addManagerScript("manager-speakers", script.toUtf8()) && stopManager()
           && HeadlessServer::startProcess("wireplumber") > 0 && waitUntil([&] { return sinkListed(speaker); });
}

// The speaker WirePlumber makes is the default and the only output: the server's own test
// speaker goes.
bool makeManagerSpeakerTheOnlyOne(const QString& speaker)
{
    if (!makeManagerSpeaker(speaker)) return false;
    run("pactl", {"set-default-sink", speaker});
    run("pw-cli", {"destroy", "test_speakers"});
    return waitUntil([] { return !sinkListed("test_speakers"); });
}

// The next WirePlumber answers nothing for a second once Quorel's sink goes (busy, as on a
// loaded machine), before it chooses another default.
bool makeManagerSlowToFollow()
{
    return addManagerScript("slow-to-follow",
                            "ours = ObjectManager { Interest { type = \"node\",\n"
                            "  Constraint { \"node.name\", \"matches\", \"local.quorel.aggregate.*\" } } }\n"
                            "ours:connect(\"object-removed\", function()\n"
                            "  local start = os.clock() while os.clock() - start < 1.0 do end\n"
                            "end)\n"
                            "ours:activate()\n");
}

bool makePulseSpeaker(const QString& speaker, const QStringList& layout = {})
{
    bool ok = false;
    run("pactl", QStringList{"load-module", "module-null-sink", "sink_name=" + speaker} + layout, &ok);
    return ok && waitUntil([&] { return sinkListed(speaker); });
}

bool isOurs(const QString& node) { return node.startsWith("local.quorel.aggregate."); }
bool isActive(const QJsonObject& o) { return o.value("isActive").toBool(); }

// Plays a tone through processing on `speaker` (the default), stops WirePlumber for a second and
// starts it again; returns the longest break in the tone heard at the speaker from a second
// before the stop to 8 s after the start, in seconds (negative when it could not be measured).
class RestartRun {
public:
    explicit RestartRun(const QString& speaker) : speaker_(speaker), recorder_(speaker, dir_.filePath("monitor.wav")) {}
    ~RestartRun()
    {
        for (QProcess* p : {&player_, &newcomer_}) {
            p->terminate();
            p->waitForFinished(3000);
        }
        if (tool_.process().state() != QProcess::NotRunning) {
            ::kill(pid_t(tool_.process().processId()), SIGINT);
            tool_.finish();
        }
    }

    void start()
    {
        run("pactl", {"set-default-sink", speaker_});
        run("pw-cli", {"destroy", "test_speakers"});
        ASSERT_TRUE(waitUntil([] { return !sinkListed("test_speakers"); }));
        ASSERT_TRUE(SoundCheck::writeTone(dir_.filePath("tone.wav"), 120.0, -10));
        ASSERT_TRUE(recorder_.start());
        tool_.start({"system", "--seconds", "120", "--no-prime"});
        ASSERT_TRUE(tool_.waitForLine(isActive, 20000)) << tool_.errorText().toStdString();
        player_.start("pw-play", {"-P", "{ node.name=e2e_player }", dir_.filePath("tone.wav")});
        ASSERT_TRUE(player_.waitForStarted());
        ASSERT_TRUE(waitUntil([] { return isOurs(linkedTo("e2e_player")); }));
        QThread::msleep(2000);
    }

    // Stops WirePlumber for a second, starts it again and lets it settle, without measuring;
    // `starting` runs as soon as the new one has started.
    bool bounceManager(const std::function<bool()>& starting = {})
    {
        if (!stopManager()) return false;
        QThread::msleep(1000);
        if (HeadlessServer::startProcess("wireplumber") <= 0 || (starting && !starting())) return false;
        for (int i = 0; i < 40; ++i) {  // the recorder following the speaker
            recorder_.listen();
            QThread::msleep(100);
        }
        return true;
    }

    double restartManager()
    {
        const qint64 before = QFileInfo(dir_.filePath("monitor.wav")).size();
        if (!stopManager()) return unmeasured("WirePlumber did not stop");
        QThread::msleep(1000);
        if (HeadlessServer::startProcess("wireplumber") <= 0) return unmeasured("WirePlumber did not start");
        for (int i = 0; i < 80; ++i) {  // 8 s, the recorder following the speaker
            recorder_.listen();
            QThread::msleep(100);
        }
        recorder_.stop();
        levels_ = SoundCheck::blockLevels(dir_.filePath("monitor.wav"), 20);
        const size_t stop = size_t(double(before) / (48000.0 * 2 * 4) / 0.02);  // 32-bit float frames
        if (stop < 50 || levels_.size() < stop + 400)
            return unmeasured(QString("the recording holds %1 s before the stop and %2 s in all, not 1 s and 8 s more")
                                  .arg(double(stop) * 0.02)
                                  .arg(double(levels_.size()) * 0.02));
        size_t longest = 0, silent = 0;
        for (size_t i = stop - 50; i < levels_.size(); ++i) {
            silent = levels_[i] < -40 ? silent + 1 : 0;
            longest = std::max(longest, silent);
        }
        const double gap = double(longest) * 0.02;
        std::fprintf(stderr, "the playing application was silent for %.2f s\n", gap);
        return gap;
    }

    // Whether PipeWire's daemon went away since the run began.
    bool daemonCrashed() const { return daemon_.crashed(); }
    // Why the break could not be measured.
    const std::string& why() const { return why_; }
    // The tone's level in the last two seconds recorded.
    double lastLevel() const { return SoundCheck::medianLevel(levels_, levels_.size() - 100, levels_.size()); }
    QProcess& player() { return player_; }
    QProcess& newcomer() { return newcomer_; }
    QString toneFile() const { return dir_.filePath("tone.wav"); }
    ToolProcess& tool() { return tool_; }

private:
    DaemonWatch daemon_;
    QTemporaryDir dir_;
    QString speaker_;
    MonitorRecorder recorder_;
    ToolProcess tool_;
    QProcess player_, newcomer_;
    std::vector<double> levels_;  // the speaker's monitor, 20 ms blocks
    std::string why_;

    double unmeasured(const QString& why)
    {
        why_ = why.toStdString();
        return -1;
    }
};

// Leaves every client that has bound the "default" metadata deaf to its changes from now on, as
// happens when a client binds it while the session manager does not answer and goes before it
// does: the server waits for that answer forever and tells its listeners nothing meanwhile.
// Binds it until a bind finds the session manager busy (see makeManagerSlowToFollow).
bool deafenDefaultsListeners()
{
    for (int i = 0; i < 60; ++i) {
        QProcess binder;
        binder.start("pw-metadata", {"-n", "default"});
        if (!binder.waitForStarted()) return false;
        if (!binder.waitForFinished(300)) {
            binder.kill();
            binder.waitForFinished(3000);
            return true;
        }
    }
    return false;
}

// Processing runs on throughout (or is back within the engine's reconnection) and stops in order.
void expectProcessingOn(ToolProcess& tool)
{
    int last = -1;
    tool.waitForLine(
        [&](const QJsonObject& o) {
            if (o.contains("isActive")) last = isActive(o) ? 1 : 0;
            return false;
        },
        200);
    if (last == 0) {
        EXPECT_TRUE(tool.waitForLine(isActive, 15000));
    }
    EXPECT_TRUE(isOurs(run("pactl", {"get-default-sink"})));
    ::kill(pid_t(tool.process().processId()), SIGINT);
    EXPECT_EQ(tool.finish(), 0) << tool.errorText().toStdString();
}

// After the daemon went away: the test starts the server again as systemd would, and Quorel
// comes back processing on `speaker` by itself, says why on standard error, and a player
// started then plays through it.
void expectProcessingBackAfterTheCrash(ToolProcess& tool, const QString& speaker, const QString& tone)
{
    std::fprintf(stderr, "PipeWire's daemon went away; started again as systemd does\n");
    ASSERT_TRUE(tool.waitForLine([](const QJsonObject& o) { return o.contains("isActive") && !isActive(o); }, 20000))
        << "processing never noticed the crash: " << tool.errorText().toStdString();
    ASSERT_TRUE(HeadlessServer::restartDaemons()) << "the server did not start again";
    // A sink of the pulse layer's module goes with it: made again, as a card comes back.
    if (speaker == "pulse_speakers") {
        ASSERT_TRUE(makePulseSpeaker(speaker));
    }
    ASSERT_TRUE(waitUntil([&] { return sinkListed(speaker); })) << "the speaker did not come back";
    const auto back = tool.waitForLine(
        [](const QJsonObject& o) {
            return isActive(o) && o.value("status").toString().startsWith("Processing system audio on ");
        },
        30000);
    ASSERT_TRUE(back) << "processing did not come back: " << tool.errorText().toStdString();
    QProcess player;
    player.start("pw-play", {"-P", "{ node.name=e2e_after_crash }", tone});
    ASSERT_TRUE(player.waitForStarted());
    EXPECT_TRUE(waitUntil([] { return isOurs(linkedTo("e2e_after_crash")); }))
        << "a new player is linked to " << linkedTo("e2e_after_crash").toStdString();
    player.kill();
    player.waitForFinished(3000);
    const QString notes = tool.errorText();
    expectProcessingOn(tool);
    // PipeWire 1.x tells the devices' going before the connection's.
    EXPECT_TRUE(notes.contains("The connection to the sound server was lost.") || notes.contains("no output device"))
        << notes.toStdString();
}

// Plays a tone through processing on a speaker WirePlumber makes, with nothing else that keeps
// the speaker running, stops WirePlumber and starts it again `awayMS` later. The player the new
// one leaves to Quorel plays on through Quorel, and processing runs on throughout: Quorel notes
// nothing (it notes a fault as it restarts processing) and never goes off. With
// `speakerGoesFirst`, the speaker goes a moment before WirePlumber does, as WirePlumber 0.5 takes
// the nodes it made down itself as it stops: a device list without the speaker while a session
// manager still runs.
void expectThePlayerLeftToQuorelToPlayOn(int awayMS, bool speakerGoesFirst = false)
{
    HeadlessServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    ASSERT_TRUE(makeManagerSpeakerTheOnlyOne("manager_speakers"));
    const DaemonWatch daemon;
    QTemporaryDir dir;
    ASSERT_TRUE(SoundCheck::writeTone(dir.filePath("tone.wav"), 60.0, -10));
    ToolProcess tool;
    tool.start({"system", "--seconds", "120", "--no-prime"});
    ASSERT_TRUE(tool.waitForLine(isActive, 20000)) << tool.errorText().toStdString();
    QProcess player;
    player.start("pw-play", {"-P", "{ node.name=e2e_player }", dir.filePath("tone.wav")});
    ASSERT_TRUE(player.waitForStarted());
    ASSERT_TRUE(waitUntil([] { return isOurs(linkedTo("e2e_player")); }));

    if (speakerGoesFirst) {
        run("pw-cli", {"destroy", "manager_speakers"});
        ASSERT_TRUE(waitUntil([] { return !sinkListed("manager_speakers"); }));
        QThread::msleep(50);  // told to Quorel while WirePlumber runs
    }
    ASSERT_TRUE(stopManager());
    QThread::msleep(awayMS);
    ASSERT_GT(HeadlessServer::startProcess("wireplumber"), 0);
    auto playsThroughQuorel = [] {
        return isOurs(linkedTo("e2e_player")) && SoundCheck::nodeState("e2e_player") == "running"
               && SoundCheck::nodeState("manager_speakers") == "running";
    };
    const auto state = [] {
        return (linkedTo("e2e_player") + ", player " + SoundCheck::nodeState("e2e_player") + ", speaker "
                + SoundCheck::nodeState("manager_speakers"))
            .toStdString();
    };
    const bool through = waitUntil(playsThroughQuorel, 15000);
    QThread::msleep(2000);
    if (daemon.crashed()) return expectProcessingBackAfterTheCrash(tool, "manager_speakers", dir.filePath("tone.wav"));
    EXPECT_TRUE(through) << state();
    EXPECT_TRUE(playsThroughQuorel()) << state();
    // Nor was processing restarted, which it does without a note.
    const std::optional<QJsonObject> off =
        tool.waitForLine([](const QJsonObject& o) { return o.contains("isActive") && !isActive(o); }, 200);
    EXPECT_FALSE(off) << "processing went off: " << (off ? off->value("status").toString().toStdString() : "");
    player.kill();
    player.waitForFinished(3000);
    ::kill(pid_t(tool.process().processId()), SIGINT);
    const int exitCode = tool.finish();
    // The restart's stages are said; nothing else is.
    QStringList lines = tool.errorText().split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains("Quorel: session manager: went away; the applications play on through Quorel's own "
                               "links."))
        << lines.join('\n').toStdString();
    lines.removeIf([](const QString& line) { return line.startsWith("Quorel: session manager: "); });
    const std::string notes = lines.join('\n').toStdString();
    EXPECT_EQ(exitCode, 0) << notes;
    EXPECT_EQ(notes, "");
}

}  // namespace

namespace {

// On a speaker that outlives WirePlumber (a sink of the pulse layer's module, of `layout`), the
// application playing through processing plays on processed, with at most a short break.
void expectTheApplicationToPlayOnProcessed(const QStringList& layout)
{
    HeadlessServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    ASSERT_TRUE(makePulseSpeaker("pulse_speakers", layout));
    RestartRun restart("pulse_speakers");
    ASSERT_NO_FATAL_FAILURE(restart.start());
    const double gap = restart.restartManager();
    if (restart.daemonCrashed())
        return expectProcessingBackAfterTheCrash(restart.tool(), "pulse_speakers", restart.toneFile());
    ASSERT_GE(gap, 0.0) << restart.why();
    EXPECT_LT(gap, 1.0);
    EXPECT_GT(restart.lastLevel(), -20.0);
    EXPECT_EQ(restart.player().state(), QProcess::Running);
    EXPECT_TRUE(isOurs(linkedTo("e2e_player"))) << linkedTo("e2e_player").toStdString();
    expectProcessingOn(restart.tool());
}

}  // namespace

TEST(ManagerRestartE2E, OnASpeakerThatOutlivesItThePlayingApplicationPlaysOnProcessed)
{
    expectTheApplicationToPlayOnProcessed({});
}

// A surround speaker is reached through the channel mix, whose link to it the old WirePlumber
// made: Quorel makes it again. Where WirePlumber 0.5 starts again, it now and then breaks the
// playing application's stream on such a speaker, with or without the mix (the README's known
// limits), so this runs with WirePlumber 0.4.
TEST(ManagerRestartE2E, OnASurroundSpeakerThatOutlivesItThePlayingApplicationPlaysOnProcessed)
{
    if (!run("wireplumber", {"--version"}).contains("Linked with libwireplumber 0.4."))
        GTEST_SKIP() << "WirePlumber 0.5 may break the player itself (README, known limits)";
    expectTheApplicationToPlayOnProcessed(
        {"channels=6", "channel_map=front-left,front-right,front-center,lfe,rear-left,rear-right"});
}

// The speaker is away while WirePlumber is; the new one must not end the player ("no node
// available") when it looks at it before it has chosen a default.
TEST(ManagerRestartE2E, OnASpeakerItMakesItselfThePlayingApplicationPlaysOnAndANewOneIsLinkedThroughQuorel)
{
    HeadlessServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    ASSERT_TRUE(makeManagerSpeaker("manager_speakers"));
    RestartRun restart("manager_speakers");
    ASSERT_NO_FATAL_FAILURE(restart.start());
    // Whether the new one looks at the player before it has a default is a matter of timing:
    // twice, the second time measured.
    ASSERT_TRUE(restart.bounceManager());
    const double gap = restart.daemonCrashed() ? -1 : restart.restartManager();
    if (restart.daemonCrashed())
        return expectProcessingBackAfterTheCrash(restart.tool(), "manager_speakers", restart.toneFile());
    ASSERT_GE(gap, 0.0) << restart.why();
    EXPECT_EQ(restart.player().state(), QProcess::Running) << restart.player().readAllStandardError().toStdString();
    // The speaker is away for the second of the pause and WirePlumber's start.
    EXPECT_LT(gap, 5.0);
    EXPECT_GT(restart.lastLevel(), -20.0);
    QProcess& newcomer = restart.newcomer();
    newcomer.start("pw-play", {"-P", "{ node.name=e2e_newcomer }", restart.toneFile()});
    ASSERT_TRUE(newcomer.waitForStarted());
    EXPECT_TRUE(waitUntil([] { return isOurs(linkedTo("e2e_newcomer")); })) << linkedTo("e2e_newcomer").toStdString();
    expectProcessingOn(restart.tool());
}

// The speaker the new WirePlumber makes drives the graph, not our sink: made after it, our sink
// loses the tie between two sinks that name no driver priority. A stopped Quorel then leaves a
// player pinned to the speaker playing.
TEST(ManagerRestartE2E, AfterARestartAStoppedQuorelLeavesAPlayerPinnedToTheSpeakerPlaying)
{
    HeadlessServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    ASSERT_TRUE(makeManagerSpeaker("manager_speakers"));
    RestartRun restart("manager_speakers");
    ASSERT_NO_FATAL_FAILURE(restart.start());
    ASSERT_TRUE(restart.bounceManager());
    const bool linked = waitUntil([] { return isOurs(linkedTo("e2e_player")); });
    if (restart.daemonCrashed())
        return expectProcessingBackAfterTheCrash(restart.tool(), "manager_speakers", restart.toneFile());
    ASSERT_TRUE(linked) << linkedTo("e2e_player").toStdString();

    QTemporaryDir dir;
    QProcess pinned;
    pinned.start("pw-play", {"--target", "manager_speakers", restart.toneFile()});
    ASSERT_TRUE(pinned.waitForStarted());
    QThread::msleep(1000);
    const double missing =
        SoundCheck::stalledSeconds("manager_speakers", restart.tool().process().processId(), dir.path());
    pinned.kill();
    pinned.waitForFinished(5000);
    ASSERT_GE(missing, 0.0);
    EXPECT_LT(missing, 1.0) << "the pinned player stalled for " << missing << " s";
}

// The new WirePlumber chooses its default while Quorel's view of the defaults hears no change:
// our sink still comes back, and the player plays through it.
TEST(ManagerRestartE2E, OurSinkComesBackThoughTheNewDefaultIsNeverTold)
{
    HeadlessServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    ASSERT_TRUE(makeManagerSpeaker("manager_speakers"));
    RestartRun restart("manager_speakers");
    ASSERT_NO_FATAL_FAILURE(restart.start());
    ASSERT_TRUE(makeManagerSlowToFollow());
    ASSERT_TRUE(restart.bounceManager(deafenDefaultsListeners));
    const bool listed = waitUntil([] { return sinkListed("local.quorel.aggregate."); }, 5000);
    const bool linked = waitUntil([] { return isOurs(linkedTo("e2e_player")); }, 5000);
    if (restart.daemonCrashed())
        return expectProcessingBackAfterTheCrash(restart.tool(), "manager_speakers", restart.toneFile());
    EXPECT_TRUE(listed);
    EXPECT_TRUE(linked) << linkedTo("e2e_player").toStdString();
    EXPECT_EQ(restart.player().state(), QProcess::Running);
    QProcess& newcomer = restart.newcomer();
    newcomer.start("pw-play", {"-P", "{ node.name=e2e_newcomer }", restart.toneFile()});
    ASSERT_TRUE(newcomer.waitForStarted());
    EXPECT_TRUE(waitUntil([] { return isOurs(linkedTo("e2e_newcomer")); })) << linkedTo("e2e_newcomer").toStdString();
}

// With nothing else that keeps the speaker running (no recorder on it, as on a desktop), the
// player the new WirePlumber leaves to Quorel plays on: the links Quorel makes for it keep the
// graph running, as the session manager's own would.
TEST(ManagerRestartE2E, ThePlayerLeftToQuorelKeepsTheGraphRunning) { expectThePlayerLeftToQuorelToPlayOn(1000); }

// The device list without the only speaker, told while WirePlumber still runs (0.5 takes its own
// nodes down before it goes), is no output change: processing does not restart, and finds no
// device meanwhile.
TEST(ManagerRestartE2E, ASpeakerGoneJustBeforeTheManagerStopsRestartsNothing)
{
    expectThePlayerLeftToQuorelToPlayOn(1000, true);
}

// An update may start WirePlumber again only seconds after it stopped, later than the output
// device is given to come back: the speaker it makes is away all that while, and not gone.
TEST(ManagerRestartE2E, AManagerAwayLongerThanTheOutputsGraceLeavesProcessingAndThePlayerOn)
{
    expectThePlayerLeftToQuorelToPlayOn(4500);
}

// WirePlumber 0.5 stores a chosen default about a second after the choice: restarted sooner
// after processing started, it settles on the speaker and keeps it. Our sink becomes the default
// again, and the speaker is given back on stop.
TEST(ManagerRestartE2E, RestartedRightAfterTheStartTheDefaultComesBackToOurSink)
{
    HeadlessServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    ASSERT_TRUE(makeManagerSpeakerTheOnlyOne("manager_speakers"));
    const DaemonWatch daemon;
    QTemporaryDir dir;
    ASSERT_TRUE(SoundCheck::writeTone(dir.filePath("tone.wav"), 30.0, -10));
    ToolProcess tool;
    tool.start({"system", "--seconds", "60", "--no-prime"});
    ASSERT_TRUE(tool.waitForLine(isActive, 20000)) << tool.errorText().toStdString();
    ASSERT_TRUE(isOurs(run("pactl", {"get-default-sink"})));
    ASSERT_TRUE(stopManager());
    ASSERT_GT(HeadlessServer::startProcess("wireplumber"), 0);
    const bool ours = waitUntil([] { return isOurs(run("pactl", {"get-default-sink"})); });
    QThread::msleep(2000);  // and stays so
    if (daemon.crashed()) return expectProcessingBackAfterTheCrash(tool, "manager_speakers", dir.filePath("tone.wav"));
    EXPECT_TRUE(ours) << run("pactl", {"get-default-sink"}).toStdString();
    expectProcessingOn(tool);
    EXPECT_TRUE(waitUntil([] { return run("pactl", {"get-default-sink"}) == "manager_speakers"; }))
        << run("pactl", {"get-default-sink"}).toStdString();
}

// The daemon's crash under the restart, made on purpose (SIGKILL: the same end for its clients as
// the segfault, without a core file): with the server started again as systemd does, processing
// comes back on the speaker by itself and a new player plays through it.
TEST(ManagerRestartE2E, PipeWireCrashingWhileItRestartsLeavesProcessingToComeBack)
{
    HeadlessServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    ASSERT_TRUE(makeManagerSpeaker("manager_speakers"));
    RestartRun restart("manager_speakers");
    ASSERT_NO_FATAL_FAILURE(restart.start());
    ASSERT_TRUE(stopManager());
    ASSERT_EQ(::kill(pid_t(HeadlessServer::processPid("pipewire")), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return restart.daemonCrashed(); }));
    expectProcessingBackAfterTheCrash(restart.tool(), "manager_speakers", restart.toneFile());
}

// After a restart, WirePlumber 0.4 links no stream that had played before it: Quorel links the
// player itself while processing runs, hands it to the speaker when processing stops (links that
// outlive it), and a Quorel started after one was killed takes it in again.
TEST(ManagerRestartE2E, APlayerNoManagerLinksPlaysOnTheSpeakerAfterTheStopAndIsTakenInAfterACrash)
{
    HeadlessServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    ASSERT_TRUE(makePulseSpeaker("pulse_speakers"));
    RestartRun restart("pulse_speakers");
    ASSERT_NO_FATAL_FAILURE(restart.start());
    ASSERT_TRUE(restart.bounceManager());
    const bool linked = waitUntil([] { return isOurs(linkedTo("e2e_player")); });
    if (restart.daemonCrashed())
        return expectProcessingBackAfterTheCrash(restart.tool(), "pulse_speakers", restart.toneFile());
    ASSERT_TRUE(linked) << linkedTo("e2e_player").toStdString();

    ::kill(pid_t(restart.tool().process().processId()), SIGINT);
    EXPECT_EQ(restart.tool().finish(), 0) << restart.tool().errorText().toStdString();
    // (No new recorder of the speaker is linked: the new WirePlumber takes it over no longer.)
    EXPECT_EQ(linkedTo("e2e_player").toStdString(), "pulse_speakers");
    EXPECT_EQ(SoundCheck::nodeState("e2e_player"), "running");

    ToolProcess again;
    again.start({"system", "--seconds", "120", "--no-prime"});
    ASSERT_TRUE(again.waitForLine(isActive, 20000)) << again.errorText().toStdString();
    EXPECT_TRUE(waitUntil([] { return isOurs(linkedTo("e2e_player")); })) << linkedTo("e2e_player").toStdString();
    again.process().kill();
    again.process().waitForFinished(5000);
    ToolProcess afterTheCrash;
    afterTheCrash.start({"system", "--seconds", "120", "--no-prime"});
    ASSERT_TRUE(afterTheCrash.waitForLine(isActive, 20000)) << afterTheCrash.errorText().toStdString();
    EXPECT_TRUE(waitUntil([] { return isOurs(linkedTo("e2e_player")); })) << linkedTo("e2e_player").toStdString();
    EXPECT_EQ(SoundCheck::nodeState("e2e_player"), "running");
    expectProcessingOn(afterTheCrash);
    EXPECT_EQ(linkedTo("e2e_player").toStdString(), "pulse_speakers");
}
