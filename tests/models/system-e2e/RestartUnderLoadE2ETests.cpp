// WirePlumber restarted again and again while players (one through the pulse layer, two through
// PipeWire itself) play through processing on a machine busy with other work (busy loops on every
// core), then processing switched off and on. After each step, within 4 s, the graph is what the
// switch says: on, our sink the default and every player feeding it (or processing stopped with a
// status that says why); off, the speaker the default, no sink of ours and every player on the
// speaker. No player is ever left linked to nothing.
#include "HeadlessServer.h"
#include "LiveModelOptions.h"
#include "PipeWireAudioBackend.h"
#include "PulseDevices.h"
#include "SoundCheck.h"
#include "SystemModel.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

using namespace quorel;
using quorel::test::DaemonWatch;
using quorel::test::HeadlessServer;
using quorel::test::run;
using quorel::test::SoundCheck;
using quorel::test::waitUntil;

namespace {

constexpr int players = 3;
constexpr int restarts = 8;
constexpr int settleMS = 4000;

QString pactl(const QStringList& arguments) { return run("pactl", arguments, nullptr, 3000); }

QString playerName(int i) { return QString("e2e_player%1").arg(i); }

// The nodes each player's left output feeds ("" when none), from one listing of the links.
std::vector<QString> playerTargets()
{
    const QString links = run("pw-link", {"-l"});
    std::vector<QString> targets;
    for (int i = 0; i < players; ++i) {
        const QRegularExpression pattern("^" + playerName(i) + R"(:output_FL\n((?:\s*\|-> [^\n]+\n?)*))",
                                         QRegularExpression::MultilineOption);
        const QString block = pattern.match(links).captured(1);
        QStringList nodes;
        for (const QString& line : block.split('\n', Qt::SkipEmptyParts))
            nodes << line.section("|-> ", 1).section(':', 0, 0);
        targets.push_back(nodes.join(','));
    }
    return targets;
}

QString defaultSink()
{
    bool answered = false;
    const QString sink = run("pw-metadata", {"-n", "default", "0", "default.configured.audio.sink"}, &answered, 3000);
    if (!answered) return "(pw-metadata did not answer)";
    const QRegularExpression name(R"re("name"\s*:\s*"([^"]+)")re");
    return name.match(sink).captured(1);
}

bool isOurs(const QString& node) { return node.startsWith("local.quorel.aggregate."); }

// Keeps every core busy while it lives, at a lower priority than the tests that run beside it
// (every end-to-end test runs side by side with the rest): the load a desktop compiling or
// indexing puts beside the sound.
class BusyLoops {
public:
    BusyLoops()
    {
        for (int i = 0, n = QThread::idealThreadCount(); i < n; ++i) {
            auto loop = std::make_unique<QProcess>();
            loop->start("nice", {"-n", "10", "sh", "-c", "while :; do :; done"});
            loops_.push_back(std::move(loop));
        }
    }
    ~BusyLoops()
    {
        for (auto& loop : loops_) {
            loop->kill();
            loop->waitForFinished(3000);
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> loops_;
};

class RestartUnderLoadE2E : public testing::Test {
protected:
    void SetUp() override
    {
        pactl({"set-default-sink", "test_speakers"});
        ASSERT_TRUE(waitUntil([] { return pactl({"get-default-sink"}) == "test_speakers"; }));
        ASSERT_TRUE(SoundCheck::writeTone(dir_.filePath("tone.wav"), 600, -20));
        SystemModel::Options options = quorel::test::liveModelOptions();
        options.noPrime = true;
        model_ = std::make_unique<SystemModel>(std::move(options));
        QObject::connect(model_.get(), &SystemModel::statusChanged, [this] {
            statuses_.append(model_->status().text());
            if (model_->error()) statuses_.append("error: " + *model_->error());
        });
    }

    void TearDown() override
    {
        for (auto& player : players_) {
            player->kill();
            player->waitForFinished(3000);
        }
        model_.reset();
    }

    void startPlayers()
    {
        for (int i = 0; i < players; ++i) {
            auto player = std::make_unique<QProcess>();
            if (i == 0) {  // through the pulse layer, as most players play
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert("PULSE_PROP", "node.name=" + playerName(i));
                player->setProcessEnvironment(environment);
                player->start("paplay", {dir_.filePath("tone.wav")});
            } else {
                player->start("pw-play", {"-P", "{ node.name=" + playerName(i) + " }", dir_.filePath("tone.wav")});
            }
            ASSERT_TRUE(player->waitForStarted());
            players_.push_back(std::move(player));
        }
        ASSERT_TRUE(waitUntil([] {
            for (const QString& target : playerTargets())
                if (target.isEmpty()) return false;
            return true;
        }));
    }

    // What the graph holds now, for a failure's message.
    std::string graph() const
    {
        QStringList targets;
        for (const QString& target : playerTargets()) targets << (target.isEmpty() ? "nothing" : target);
        return ("default " + defaultSink() + " ["
                + run("pw-metadata", {"-n", "default", "0"}, nullptr, 3000).replace('\n', ' ') + "], players on "
                + targets.join(" / ") + ", model " + (model_->isActive() ? "on" : "off")
                + "; statuses: " + statuses_.join(" | "))
            .toStdString();
    }

    // On: processing with our sink the default and every player feeding only it, or stopped with
    // a status that says why.
    bool processingOrSaysWhy() const
    {
        if (!model_->isActive()) return model_->error().has_value();
        if (!isOurs(defaultSink())) return false;
        for (const QString& target : playerTargets())
            if (!isOurs(target)) return false;
        return true;
    }

    // Off: the speaker the default, every player on it.
    bool everyPlayerOnTheSpeaker() const
    {
        if (model_->isActive() || defaultSink() != "test_speakers") return false;
        for (const QString& target : playerTargets())
            if (target != "test_speakers") return false;
        return true;
    }

    bool restartManager()
    {
        const qint64 pid = HeadlessServer::sessionManagerPid();
        if (pid <= 0 || ::kill(pid_t(pid), SIGTERM) != 0) return false;
        if (!waitUntil([&] { return !QFile::exists("/proc/" + QString::number(pid)); })) return false;
        quorel::test::processEventsFor(500);
        return HeadlessServer::startProcess("wireplumber") > 0;
    }

    std::unique_ptr<SystemModel> model_;
    QStringList statuses_;
    DaemonWatch daemon_;

private:
    QTemporaryDir dir_;
    std::vector<std::unique_ptr<QProcess>> players_;
};

}  // namespace

TEST_F(RestartUnderLoadE2E, EveryRestartOffAndOnLeavesTheGraphAsTheSwitchSays)
{
    ASSERT_NO_FATAL_FAILURE(startPlayers());
    model_->setActive(true);
    ASSERT_TRUE(waitUntil([&] { return model_->isActive() && processingOrSaysWhy(); })) << graph();
    BusyLoops load;
    // PipeWire 0.3.65's own daemon now and then crashes while links come and go on a loaded
    // machine, taking every client with it (README, known limits): nothing to judge then.
    const auto within = [&](const std::function<bool()>& holds, const char* step) {
        const bool held = waitUntil(holds, settleMS);
        if (!held && daemon_.crashed()) return false;
        EXPECT_TRUE(held) << step << ": " << graph();
        return held;
    };
    for (int round = 0; round < restarts; ++round) {
        SCOPED_TRACE("restart " + std::to_string(round + 1));
        if (!restartManager()) {
            if (daemon_.crashed()) GTEST_SKIP() << "PipeWire's daemon crashed (README, known limits)";
            FAIL() << "WirePlumber did not restart";
        }
        // Every other round switches off while the new session manager is still taking over.
        quorel::test::processEventsFor(round % 2 == 1 ? 1000 : 200);
        bool fine = round % 2 == 0 || within([&] { return processingOrSaysWhy(); }, "after the restart");
        if (fine) {
            statuses_.clear();
            model_->setActive(false);
            fine = within([&] { return everyPlayerOnTheSpeaker(); }, "off");
        }
        if (fine) {
            statuses_.clear();
            model_->setActive(true);
            fine = within([&] { return model_->isActive() && processingOrSaysWhy(); }, "on");
        }
        if (!fine && daemon_.crashed()) GTEST_SKIP() << "PipeWire's daemon crashed (README, known limits)";
        if (HasFailure()) return;
    }
}
