#include "CapturePrimer.h"
#include "FakeLogind.h"
#include "HeadlessServer.h"
#include "LiveModelOptions.h"
#include "PipeWireAudioBackend.h"
#include "PulseDevices.h"
#include "SystemModel.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include <dirent.h>
#include <unistd.h>

namespace quorel::test {
extern FakeLogind* logind;
}

using namespace quorel;
using quorel::test::HeadlessServer;
using quorel::test::run;
using quorel::test::waitUntil;

namespace {

const QString processingOnSpeakers = "Processing system audio on Test speakers.";

QString pactl(const QStringList& arguments, bool* ok = nullptr) { return run("pactl", arguments, ok); }

// Longest gap between the ticks of a 2 ms timer on the main thread.
class Heartbeat {
public:
    Heartbeat()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, since_.restart()); });
        since_.start();
        timer_.start(2);
    }
    qint64 longestMS() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

// Asserts that `outcome` comes (waitUntil). When PipeWire's daemon crashed meanwhile (a fault of
// the server: DaemonWatch), the test checks instead what a user needs then, and ends there.
#define ASSERT_UNLESS_CRASHED(outcome)                                                                                 \
    if (const bool reached_ = waitUntil(outcome); !reached_ && survivedACrash())                                       \
        return;                                                                                                        \
    else                                                                                                               \
        ASSERT_TRUE(reached_)

class SystemE2E : public testing::Test {
protected:
    void SetUp() override
    {
        pactl({"set-default-sink", "test_speakers"});
        ASSERT_TRUE(waitUntil([] { return pactl({"get-default-sink"}) == "test_speakers"; }))
            << "the default is " << pactl({"get-default-sink"}).toStdString();
    }

    void TearDown() override
    {
        model.reset();
        for (const QString& module : modules_) pactl({"unload-module", module});
    }

    void makeModel()
    {
        SystemModel::Options options = quorel::test::liveModelOptions();
        model = std::make_unique<SystemModel>(std::move(options));
        QObject::connect(model.get(), &SystemModel::statusChanged, [this] { statuses.append(model->status().text()); });
    }

    void addSink(const QString& name, const QString& description)
    {
        bool ok = false;
        const QString module = pactl({"load-module", "module-null-sink", "sink_name=" + name,
                                      "sink_properties=device.description=" + description},
                                     &ok);
        ASSERT_TRUE(ok);
        modules_.append(module);
        ASSERT_TRUE(waitUntil([&] { return pactl({"list", "short", "sinks"}).contains(name); }));
    }

    static bool ourSinkIsTheDefault() { return pactl({"get-default-sink"}).startsWith("local.quorel.aggregate."); }

    void start()
    {
        model->setActive(true);
        ASSERT_UNLESS_CRASHED([&] { return model->isActive(); })
            << model->status().text().toStdString() << " " << model->error().value_or("").toStdString();
        ASSERT_UNLESS_CRASHED([&] { return ourSinkIsTheDefault(); });
    }

    // Whether PipeWire's daemon crashed during the test. If it did, the server is started again
    // as systemd does, and Quorel does by itself what the user asked for: processing switched on
    // comes back, its sink the default (the output the user chose may have gone with the server);
    // switched off (or stopped for a reason it shows), it stays so, its status as it was, and the
    // desktop plays to the speaker.
    bool survivedACrash()
    {
        if (!daemon_.crashed()) return false;
        crashed = true;
        std::fprintf(stderr, "PipeWire's daemon went away; started again as systemd does\n");
        EXPECT_TRUE(HeadlessServer::startAgainWithTheSpeaker()) << "the server did not start again";
        const bool on = !stoppedForAReason && UserDefaults::standard().boolean(SystemModel::activeKey) == true;
        const QString status = model->status().text();
        EXPECT_TRUE(waitUntil(
            [&] {
                if (!on)
                    return !model->isActive() && model->status().text() == status
                           && pactl({"get-default-sink"}) == "test_speakers";
                return model->isActive() && model->status().text().startsWith("Processing system audio on ")
                       && ourSinkIsTheDefault();
            },
            30000))
            << (on ? "processing did not come back: " : "off, the speaker is not the default: ")
            << statuses.join(" / ").toStdString();
        return true;
    }

    quorel::test::TemporaryHome home;
    std::unique_ptr<SystemModel> model;
    QStringList statuses;
    bool crashed = false;  // the daemon crashed, and the test checked Quorel's recovery instead
    // Processing stopped with a status that says why (a failed restart of the sound server): a
    // crash of the server after that starts nothing.
    bool stoppedForAReason = false;

private:
    QStringList modules_;
    quorel::test::DaemonWatch daemon_;
};

// quorel-tool's `system` for `seconds`, with the settings of `home`.
bool startTool(QProcess& tool, const quorel::test::TemporaryHome& home, const QString& seconds)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home.configHome());
    tool.setProcessEnvironment(environment);
    tool.start(QUOREL_TOOL_PATH, {"system", "--seconds", seconds, "--no-prime"});
    return tool.waitForStarted(10000);
}

}  // namespace

TEST_F(SystemE2E, AStartShowsItsStatusesAndSwitchingOffGivesTheDefaultBack)
{
    makeModel();
    start();
    if (crashed) return;
    ASSERT_GE(statuses.size(), 2);
    EXPECT_EQ(statuses.first(),
              QString::fromUtf8("Starting… Quorel becomes the default output while processing runs."));
    EXPECT_EQ(statuses.last(), processingOnSpeakers);
    EXPECT_EQ(model->info()->deviceName, "Test speakers");
    EXPECT_FALSE(model->errorMessage());
    model->setActive(false);
    EXPECT_EQ(model->status().text(), "Off. Other apps play directly to the output.");
    ASSERT_UNLESS_CRASHED([] { return pactl({"get-default-sink"}) == "test_speakers"; });
    EXPECT_EQ(UserDefaults::standard().boolean(SystemModel::activeKey), false);
}

TEST_F(SystemE2E, ChoosingASecondSinkMovesTheOutputThere)
{
    addSink("second_speakers", "Second-speakers");
    makeModel();
    start();
    if (crashed) return;
    const auto stayingOn =
        QObject::connect(model.get(), &SystemModel::activeChanged, [&] { EXPECT_TRUE(model->isActive()); });
    model->setOutputDevice(QString("second_speakers"));
    ASSERT_UNLESS_CRASHED([&] { return model->isActive() && model->info()->deviceName == "Second-speakers"; });
    EXPECT_EQ(model->status().text(), "Processing system audio on Second-speakers.");
    EXPECT_FALSE(statuses.contains(QString::fromUtf8("Switching output…")));
    QObject::disconnect(stayingOn);
    EXPECT_EQ(model->info()->capturedDeviceName, "Test speakers");
    EXPECT_TRUE(ourSinkIsTheDefault());
    EXPECT_EQ(UserDefaults::standard().string(SystemModel::outputDeviceKey), "second_speakers");
    model->shutdown();
    EXPECT_EQ(pactl({"get-default-sink"}), "test_speakers");
}

TEST_F(SystemE2E, ADefaultChangeMovesTheOutputToTheNewDefault)
{
    addSink("other_speakers", "Other-speakers");
    makeModel();
    start();
    if (crashed) return;
    const auto stayingOn =
        QObject::connect(model.get(), &SystemModel::activeChanged, [&] { EXPECT_TRUE(model->isActive()); });
    pactl({"set-default-sink", "other_speakers"});
    ASSERT_UNLESS_CRASHED([&] { return model->isActive() && model->info()->deviceName == "Other-speakers"; })
        << statuses.join(" / ").toStdString() << " default " << pactl({"get-default-sink"}).toStdString();
    EXPECT_EQ(model->status().text(), "Processing system audio on Other-speakers.");
    EXPECT_TRUE(waitUntil([&] { return ourSinkIsTheDefault(); }));
    EXPECT_FALSE(statuses.contains("The output changed; reconnecting."));
    QObject::disconnect(stayingOn);
    model->shutdown();
    EXPECT_EQ(pactl({"get-default-sink"}), "other_speakers");
    EXPECT_EQ(UserDefaults::standard().boolean(SystemModel::activeKey), true);
}

TEST_F(SystemE2E, SleepGivesTheDefaultBackBeforeTheInhibitorClosesAndWakeResumes)
{
    auto* logind = quorel::test::logind;
    ASSERT_TRUE(logind && logind->isRunning());
    const int before = logind->inhibitors();
    makeModel();
    ASSERT_TRUE(waitUntil([&] { return logind->inhibitors() == before + 1 && logind->inhibitorHeld(); }));
    start();
    if (crashed) return;

    QString defaultWhenReleased;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (defaultWhenReleased.isEmpty() && !logind->inhibitorHeld())
            defaultWhenReleased = pactl({"get-default-sink"});
    });
    watch.start(1);
    logind->prepareForSleep(true);
    ASSERT_TRUE(waitUntil([&] { return !defaultWhenReleased.isEmpty(); }));
    EXPECT_EQ(defaultWhenReleased, "test_speakers");
    EXPECT_FALSE(model->isActive());
    EXPECT_EQ(model->status().text(), "Paused while the system is asleep.");

    logind->prepareForSleep(false);
    ASSERT_UNLESS_CRASHED([&] { return statuses.contains("Resuming after sleep."); });
    ASSERT_UNLESS_CRASHED([&] { return model->isActive(); });
    EXPECT_EQ(model->status().text(), processingOnSpeakers);
    EXPECT_TRUE(waitUntil([&] { return logind->inhibitors() == before + 2 && logind->inhibitorHeld(); }));
    EXPECT_EQ(UserDefaults::standard().boolean(SystemModel::activeKey), true);
    model->shutdown();
}

TEST_F(SystemE2E, RestartingTheSoundServerWithoutAUserSystemdSaysWhatSystemctlSaid)
{
    // What systemctl says here, or why it cannot run at all.
    QProcess systemctl;
    systemctl.start("systemctl", {"--user", "restart", "pipewire", "pipewire-pulse", "wireplumber"});
    QString said;
    if (!systemctl.waitForStarted(10000)) {
        said = systemctl.errorString();
    } else {
        ASSERT_TRUE(systemctl.waitForFinished(30000));
        ASSERT_NE(systemctl.exitCode(), 0) << "a user systemd answers here; not restarting a real sound server";
        said = QString::fromLocal8Bit(systemctl.readAllStandardError()).trimmed();
    }
    ASSERT_FALSE(said.isEmpty());

    makeModel();
    start();
    if (crashed) return;
    model->restartAudioService();
    EXPECT_TRUE(model->restartingAudioService());
    EXPECT_EQ(model->status().text(), QString::fromUtf8("Restarting the sound server (PipeWire)…"));
    ASSERT_TRUE(waitUntil([&] { return !model->restartingAudioService(); }, 40000));
    // The reason keeps no full stop of its own inside the parentheses.
    const QString reason = said.endsWith('.') && !said.endsWith("..") ? said.chopped(1) : said;
    EXPECT_EQ(model->status().text(), "Audio service was not restarted (" + reason + ").");
    EXPECT_FALSE(model->status().text().endsWith(".)."));
    EXPECT_FALSE(model->isActive());
    stoppedForAReason = true;
    ASSERT_UNLESS_CRASHED([] { return pactl({"get-default-sink"}) == "test_speakers"; });
}

TEST_F(SystemE2E, TheToolProcessesFollowsTheDefaultAndOnSigtermGivesTheDefaultBackKeepingTheChoice)
{
    addSink("tool_speakers", "Tool-speakers");
    QProcess tool;
    QByteArray out;
    ASSERT_TRUE(startTool(tool, home, "60"));
    const auto seen = [&](const QByteArray& text) {
        out += tool.readAllStandardOutput();
        return out.contains(text);
    };
    ASSERT_TRUE(waitUntil([&] { return seen("\"status\":\"Processing system audio on Test speakers.\""); }, 30000))
        << out.constData();
    ASSERT_TRUE(waitUntil([&] { return seen("\"meters\":"); }, 10000));
    EXPECT_TRUE(ourSinkIsTheDefault());
    pactl({"set-default-sink", "tool_speakers"});
    ASSERT_TRUE(waitUntil([&] { return seen("\"status\":\"Processing system audio on Tool-speakers.\""); }, 30000))
        << out.constData();
    EXPECT_FALSE(out.contains("The output changed; reconnecting."));
    ::kill(pid_t(tool.processId()), SIGTERM);
    ASSERT_TRUE(tool.waitForFinished(20000));
    out += tool.readAllStandardOutput();
    EXPECT_EQ(tool.exitCode(), 0);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    EXPECT_TRUE(lines.last().contains("\"final\":true"));
    EXPECT_TRUE(lines.last().contains("\"isActive\":false"));
    EXPECT_EQ(pactl({"get-default-sink"}), "tool_speakers");
    QSettings stored(home.configHome() + "/Quorel/Quorel.conf", QSettings::IniFormat);
    EXPECT_EQ(stored.value(SystemModel::activeKey).toString(), "true");
}

namespace {

// This process's open descriptors, counted by what each one is: a path stands for itself, the
// rest by their kind ("socket", "pipe", "anon_inode:[eventfd]", ...).
std::map<std::string, int> openDescriptors()
{
    std::map<std::string, int> kinds;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return kinds;
    const int own = ::dirfd(fds);
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
        char target[PATH_MAX] = {};
        const ssize_t length = ::readlinkat(own, entry->d_name, target, sizeof target - 1);
        if (length <= 0) continue;
        std::string kind(target, size_t(length));
        if (kind.starts_with("socket:") || kind.starts_with("pipe:")) kind = kind.substr(0, kind.find(':'));
        ++kinds[kind];
    }
    ::closedir(fds);
    return kinds;
}

int total(const std::map<std::string, int>& kinds)
{
    int count = 0;
    for (const auto& [kind, n] : kinds) count += n;
    return count;
}

std::string describe(const std::map<std::string, int>& kinds)
{
    std::string text;
    for (const auto& [kind, n] : kinds) text += "\n  " + std::to_string(n) + " " + kind;
    return text;
}

}  // namespace

// Every stop gives back what its start took: the first start connects to the servers for good,
// and after the twentieth off the process holds as many descriptors as after the first. One
// thing may grow: PipeWire 1.x gives a loop another invoke queue, with an eventfd of its own,
// when a thread's queue is still busy (under load) and keeps it for later calls. That pool stays
// small; a descriptor lost at every off/on would be nineteen more.
TEST_F(SystemE2E, SwitchingOnAndOffTwentyTimesLeavesNoDescriptorOpen)
{
    makeModel();
    const auto onAndOff = [&] {
        start();
        if (crashed) return;
        model->setActive(false);
        ASSERT_TRUE(waitUntil([&] { return !model->isEngineBusy(); }));
        ASSERT_UNLESS_CRASHED([] { return pactl({"get-default-sink"}) == "test_speakers"; })
            << "the default is " << pactl({"get-default-sink"}).toStdString() << "; the metadata:\n"
            << run("pw-metadata", {"0"}).toStdString() << "\nthe sinks:\n"
            << pactl({"list", "short", "sinks"}).toStdString();
        // The silence that primes a start has played out (its player is no descriptor of ours).
        ASSERT_TRUE(waitUntil([] { return !CapturePrimer::shared()->isPlaying(); }));
    };
    ASSERT_NO_FATAL_FAILURE(onAndOff());
    std::map<std::string, int> first = openDescriptors();
    for (int i = 1; i < 20 && !crashed; ++i) ASSERT_NO_FATAL_FAILURE(onAndOff()) << "cycle " << i + 1;
    if (crashed) return;  // a new connection and its descriptors since: nothing to compare
    std::map<std::string, int> last = openDescriptors();
    const int eventfds = last["anon_inode:[eventfd]"] - first["anon_inode:[eventfd]"];
    EXPECT_GE(eventfds, 0);
    EXPECT_LE(eventfds, 2) << "eventfds after the first cycle and after the last";
    EXPECT_EQ(total(last) - eventfds, total(first))
        << "after the first cycle:" << describe(first) << "\nafter the last:" << describe(last);
}

// The only speaker goes while a player plays through Quorel (a headset unplugged on a machine
// without another card). The server offers its dummy sink then, which goes as soon as any other
// sink, ours too, is there: the controller makes no sink while there is no device, says that it
// waits, and processes on the next speaker by itself. On its own server: its speaker goes.
TEST(SystemNoOutputE2E, WithoutAnOutputTheToolWaitsWithoutASinkAndProcessesOnTheNextSpeaker)
{
    HeadlessServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    quorel::test::TemporaryHome home;
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    bool ok = false;
    run("sox", {"-n", "-r", "48000", "-c", "2", tone, "synth", "120", "sine", "440", "vol", "0.1"}, &ok);
    ASSERT_TRUE(ok);
    // The indices of our sinks now: each one made anew has an index of its own.
    const auto ourSinks = [] {
        QSet<QString> indices;
        for (const QString& line : pactl({"list", "short", "sinks"}).split('\n')) {
            const QStringList fields = line.split('\t');
            if (fields.size() > 1 && fields[1].startsWith("local.quorel.aggregate.")) indices.insert(fields[0]);
        }
        return indices;
    };

    QProcess tool;
    QByteArray out;
    ASSERT_TRUE(startTool(tool, home, "120"));
    const auto seen = [&](const QByteArray& text) {
        out += tool.readAllStandardOutput();
        return out.contains(text);
    };
    ASSERT_TRUE(waitUntil([&] { return seen("\"status\":\"Processing system audio on Test speakers.\""); }, 30000))
        << out.constData();
    QProcess player;  // into the default sink: ours
    player.start("pw-play", {tone});
    ASSERT_TRUE(player.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return seen("\"meters\":"); }, 10000));
    const QSet<QString> before = ourSinks();
    ASSERT_EQ(before.size(), 1);

    run("pw-cli", {"destroy", "test_speakers"}, &ok);
    ASSERT_TRUE(ok);
    QSet<QString> made;
    QElapsedTimer watch;
    watch.start();
    waitUntil(
        [&] {
            made += ourSinks() - before;
            return watch.elapsed() > 5000;
        },
        10000);
    EXPECT_TRUE(made.isEmpty()) << made.size() << " sinks made with no output device";
    EXPECT_TRUE(ourSinks().isEmpty());
    EXPECT_TRUE(seen("\"status\":\"Waiting for an output device; processing starts once one is there.\""))
        << out.constData();

    run("pw-cli",
        {"create-node", "adapter",
         "{ factory.name=support.null-audio-sink node.name=new_speakers node.description=\"New speakers\" "
         "media.class=Audio/Sink object.linger=true audio.position=[FL FR] }"},
        &ok);
    ASSERT_TRUE(ok);
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(waitUntil([&] { return seen("\"status\":\"Processing system audio on New speakers.\""); }, 10000))
        << out.constData();
    std::printf("processing on the new speaker after %lld ms\n", static_cast<long long>(since.elapsed()));
    EXPECT_TRUE(waitUntil([] { return pactl({"get-default-sink"}).startsWith("local.quorel.aggregate."); }));

    player.kill();
    player.waitForFinished(5000);
    ::kill(pid_t(tool.processId()), SIGTERM);
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0);
    QSettings stored(home.configHome() + "/Quorel/Quorel.conf", QSettings::IniFormat);
    EXPECT_EQ(stored.value(SystemModel::activeKey).toString(), "true");
}

// Last: a session manager that was stopped may take its time to answer again.
namespace {

// The wireplumber this test's server runs (from the server's own pid list).
qint64 wireplumberPid()
{
    QFile pids(QString::fromLocal8Bit(qgetenv("QUOREL_HEADLESS_DIR")) + "/pids");
    if (!pids.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : pids.readAll().split('\n')) {
        QFile comm("/proc/" + QString::fromLatin1(line.trimmed()) + "/comm");
        if (!line.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "wireplumber")
            return line.trimmed().toLongLong();
    }
    return 0;
}

struct Stopped {
    explicit Stopped(qint64 pid) : pid(pid) { ::kill(pid_t(pid), SIGSTOP); }
    ~Stopped() { ::kill(pid_t(pid), SIGCONT); }
    qint64 pid;
};

}  // namespace

TEST_F(SystemE2E, WithTheSessionManagerStoppedTheMainLoopNeverStalls)
{
    const qint64 pid = wireplumberPid();
    ASSERT_GT(pid, 0);
    makeModel();
    Heartbeat heartbeat;
    {
        Stopped stopped(pid);
        model->setActive(true);
        // The start ends one way or the other; the loop keeps turning meanwhile.
        waitUntil([&] { return model->isActive() || model->errorMessage().has_value(); }, 15000);
        model->setActive(false);
        waitUntil([&] { return !model->isEngineBusy(); }, 15000);
        model->setActive(true);
        QElapsedTimer some;
        some.start();
        waitUntil([&] { return some.elapsed() > 500; });
        model->shutdown();
        EXPECT_LT(heartbeat.longestMS(), 500);
    }
    waitUntil([&] { return !model->isEngineBusy(); }, 15000);
    EXPECT_TRUE(waitUntil([] { return pactl({"get-default-sink"}) == "test_speakers"; }));
}
