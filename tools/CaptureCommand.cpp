// quorel-tool capture: processes the system's audio like the application does, for N seconds.
// Prints the running capture's Info, then one line per second with the statistics and the
// meter, then stops in order. SIGINT and SIGTERM stop it early, just as cleanly.
#include "MeterJson.h"
#include "PipeWireAudioBackend.h"
#include "PulseDevices.h"
#include "Subcommand.h"

#include "RunArguments.h"
#include "SettingsArgument.h"
#include "StopSignals.h"
#include "SystemBoostEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonValue>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace {

using namespace quorel;

// Builds the capture subcommand. runCapture parses the arguments, starts a SystemBoostEngine on a
// PipeWire backend with Pulse devices, then runs a local event loop whose timers print JSON lines.
// infoJson and reading turn the engine's Info and live state into JSON, writing null for each
// optional value the engine leaves empty. The end timer, a stop signal and an engine failure all
// quit that same loop. After the loop the engine is stopped, and a recorded failure becomes the
// exit status.
QJsonObject infoJson(const SystemBoostEngine::Info& info)
{
    return QJsonObject{
        {"deviceName", info.deviceName},
        {"capturedDeviceName", info.capturedDeviceName ? QJsonValue(*info.capturedDeviceName) : QJsonValue()},
        {"sampleRate", info.sampleRate},
        {"bufferFrames", qint64(info.bufferFrames)},
        {"bufferMS", info.bufferMS()},
        {"inputChannels", info.inputChannels},
        {"outputChannels", info.outputChannels},
        {"reportedDeviceLatencyMS", info.reportedDeviceLatencyMS},
        {"effectsLatencyMS", info.effectsLatencyMS},
        {"realtime", info.realtime},
    };
}

// `elapsed` is in seconds. meter and sourceRunning are null whenever the engine returns no value
// for them.
QJsonObject reading(SystemBoostEngine& engine, double elapsed)
{
    QJsonObject line{{"elapsed", elapsed}, {"stats", tool::statsJson(engine.stats())}};
    const std::optional<MeterReading> meter = engine.meter();
    line["meter"] = meter ? QJsonValue(tool::meterJson(*meter)) : QJsonValue();
    const std::optional<bool> running = engine.isSourceRunningSomewhere();
    line["sourceRunning"] = running ? QJsonValue(*running) : QJsonValue();
    return line;
}

constexpr const char* usage = "capture --seconds N [--settings FILE|JSON] [--output UID] [--unprocessed]";

int runCapture(const QStringList& args)
{
    tool::RunArguments arguments(
        "capture", usage, {QCommandLineOption("settings", QString(), "FILE|JSON"), QCommandLineOption("unprocessed")});
    // A status here means parsing has already settled the outcome, so it is returned unchanged.
    if (const std::optional<int> status = arguments.read(args)) return *status;
    DSPSettings settings;
    try {
        // Each --settings value replaces the one before, so the last given wins; a bad value
        // throws and ends the command with a failure.
        for (const QString& value : arguments.values("settings")) settings = tool::settingsArgument(value);
    } catch (const std::exception& error) {
        return tool::fail(QString::fromUtf8(error.what()));
    }
    const double seconds = arguments.seconds();
    const std::optional<QString> output = arguments.output();
    const bool processed = !arguments.isSet("unprocessed");

    // Created before the engine starts, so a signal that arrives during startAndWait is still seen
    // through requested() below.
    tool::StopSignals stopSignals;
    SystemBoostEngine engine(std::make_shared<PipeWireAudioBackend>(), std::make_shared<PulseDevices>());
    engine.onDefaultDeviceChange = [] { tool::printJson(QJsonObject{{"event", "defaultDeviceChange"}}); };
    engine.onOutputMoved = [&engine] {
        // Reads engine.info() afresh, so the printed Info describes the output after the move.
        tool::printJson(QJsonObject{{"event", "outputMoved"}, {"info", infoJson(*engine.info())}});
    };
    try {
        const SystemBoostEngine::Info info = engine.startAndWait(settings, processed, output);
        tool::printJson(QJsonObject{{"info", infoJson(info)}});
    } catch (const DescribedError& error) {
        return tool::fail(error.description());
    } catch (const std::exception& error) {
        return tool::fail(QString::fromUtf8(error.what()));
    }

    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    // Processing ended under us (the engine has stopped and given the default back).
    std::optional<QString> failure;
    // Installed only once startup has succeeded; the description is kept and turned into the exit
    // status after the loop.
    engine.onFailure = [&](const SystemBoostEngine::Failure& error) {
        failure = error.description();
        loop.quit();
    };
    // A line a second, the last one when the time is up or a signal came: the loop sleeps
    // in between.
    const auto finish = [&] {
        QJsonObject last = reading(engine, double(clock.elapsed()) / 1000);
        last["final"] = true;
        tool::printJson(last);
        loop.quit();
    };
    QTimer report;
    QObject::connect(&report, &QTimer::timeout,
                     [&] { tool::printJson(reading(engine, double(clock.elapsed()) / 1000)); });
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::PreciseTimer);
    QObject::connect(&end, &QTimer::timeout, finish);
    stopSignals.setOnStop(finish);
    // A stop already requested prints the final line at once and never enters the loop.
    if (stopSignals.requested()) {
        finish();
    } else {
        report.start(1000);
        // Clamped so the int conversion stays in range: 1e7 seconds would be 1e10 ms, which
        // becomes 2e9 ms.
        end.start(int(std::min(seconds * 1000, 2e9)));
        loop.exec();
    }
    // Timers and the stop callback are cleared before engine.stop, so finish, which captures the
    // loop, cannot run during shutdown.
    report.stop();
    end.stop();
    stopSignals.setOnStop(nullptr);
    engine.stop();
    if (failure) return tool::fail(*failure);
    return 0;
}

// Adds the command to the tool's table when the program starts.
const quorel::tool::Registration reg{{"capture", usage, &runCapture}};

}  // namespace
