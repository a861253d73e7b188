/*
 * Starts a private headless sway for tests in its own temporary folder. The constructor writes a
 * one-line config that turns Xwayland off. As root, it hands the folder and config to nobody and
 * launches sway through setpriv under that uid. It then polls the folder for both the Wayland
 * socket and the IPC socket, and stores their paths only once both are found. openWindow starts a
 * foot terminal through TestWindows and waits until a swaymsg focus on its app id and title
 * succeeds. command runs swaymsg with SWAYSOCK pointing at the stored IPC socket.
 */
#include "SwayServer.h"

#include "CompositorProcesses.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

namespace quorel::test {

namespace {

// Used as both uid and gid for chown; the setpriv arguments below spell the same number.
constexpr uid_t nobody = 65534;

}  // namespace

SwayServer::SwayServer()
{
    if (!runtime_.isValid()) {
        error_ = "no temporary folder";
        return;
    }
    const bool root = geteuid() == 0;
    const QString folder = runtime_.path();
    QFile config(folder + "/config");
    // QFile::write returns -1 on failure, so an open file that could not be written is caught too.
    if (!config.open(QIODevice::WriteOnly) || config.write("xwayland disable\n") < 0) {
        error_ = "cannot write the configuration";
        return;
    }
    config.close();
    // Sway runs as nobody, so it must own the folder to create its sockets there.
    if (root
        && (chown(qPrintable(folder), nobody, nobody) != 0
            || chown(qPrintable(config.fileName()), nobody, nobody) != 0)) {
        error_ = "cannot hand the runtime folder to nobody";
        return;
    }
    QProcessEnvironment environment = compositorEnvironment(folder);
    // Headless backend, no input devices and software rendering: no GPU or seat is needed.
    environment.insert("WLR_BACKENDS", "headless");
    environment.insert("WLR_LIBINPUT_NO_DEVICES", "1");
    environment.insert("WLR_RENDERER", "pixman");
    sway_.setProcessEnvironment(environment);
    sway_.setWorkingDirectory(folder);
    sway_.setStandardOutputFile(QProcess::nullDevice());
    sway_.setStandardErrorFile(folder + "/sway.log");
    const QStringList swayArguments{"sway", "--config", config.fileName()};
    if (root) {
        // setpriv switches uid and gid and clears the supplementary groups before it runs sway, so
        // waitForStarted checks setpriv itself.
        sway_.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + swayArguments);
    } else {
        sway_.start(swayArguments.first(), swayArguments.mid(1));
    }
    if (!sway_.waitForStarted()) {
        error_ = "sway did not start: " + sway_.errorString();
        return;
    }
    // Ready once both its sockets are there: the Wayland display and the command socket.
    const bool ready = waitUntil(
        [&] {
            const QDir dir(folder);
            const QStringList displays =
                dir.entryList({"wayland-*"}, QDir::System).filter(QRegularExpression("^wayland-\\d+$"));
            const QStringList ipc = dir.entryList({"sway-ipc.*.sock"}, QDir::System);
            // A sway that exited makes every poll false until the 30 s run out.
            if (displays.isEmpty() || ipc.isEmpty() || sway_.state() != QProcess::Running) return false;
            // The first match is stored as an absolute path, for clients that reach sway as root
            // from outside its runtime folder.
            display_ = dir.filePath(displays.first());
            ipcSocket_ = dir.filePath(ipc.first());
            return true;
        },
        30000);
    if (!ready) {
        error_ = "sway did not open its sockets: " + QString::fromUtf8(fileBytes(folder + "/sway.log").right(2000));
        // Keeps isRunning false even though the process may still be up until stop() ends it.
        display_.clear();
        stop();
    }
}

SwayServer::~SwayServer() { stop(); }

QProcessEnvironment SwayServer::clientEnvironment() const
{
    QProcessEnvironment environment = waylandClientEnvironment(display_);
    // swaymsg and other sway clients find the command socket through SWAYSOCK.
    environment.insert("SWAYSOCK", ipcSocket_);
    return environment;
}

bool SwayServer::openWindow(const QString& appID, const QString& title)
{
    if (!isRunning()) return false;
    // foot runs `sleep 600`, so the window stays open for ten minutes unless it is closed.
    if (!windows_.open(appID, "foot", {"--app-id=" + appID, "--title=" + title, "sleep", "600"}, clientEnvironment()))
        return false;
    // The window is there once sway can focus it.
    return waitUntil([&] { return command(QString("[app_id=\"%1\" title=\"%2\"] focus").arg(appID, title)); }, 30000);
}

bool SwayServer::command(const QString& command)
{
    if (!isRunning()) return false;
    QProcess message;
    message.setProcessEnvironment(clientEnvironment());
    message.start("swaymsg", {command});
    // False when swaymsg does not finish within 30 s, crashes, or exits with a non-zero code, as
    // it does when sway rejects the command.
    return message.waitForFinished(30000) && message.exitStatus() == QProcess::NormalExit && message.exitCode() == 0;
}

void SwayServer::stop()
{
    // The client windows are closed first, then the compositor.
    windows_.closeAll();
    stopProcess(sway_);
}

}  // namespace quorel::test
