/*
 * Starts a private kwin_wayland for tests and waits until it is usable. The constructor checks its
 * own session bus and temporary folder, copies the installed program into that folder, and starts
 * it there with the private bus address and Qt's offscreen platform. It then polls until the
 * Wayland socket exists and KWin's scripting interface answers over a short-lived watch
 * connection. Every failure sets error_ and leaves display_ empty, so isRunning stays false.
 * Windows are opened and closed through TestWindows with the socket's environment, and stop closes
 * them before it stops the compositor.
 */
#include "KWinServer.h"

#include "CompositorProcesses.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QStandardPaths>

namespace quorel::test {

KWinServer::KWinServer()
{
    // Each early return leaves display_ empty, so isRunning reports false and error() says why.
    if (!bus_.isRunning()) {
        error_ = bus_.error();
        return;
    }
    if (!runtime_.isValid()) {
        error_ = "no temporary folder";
        return;
    }
    const QString folder = runtime_.path();
    // The program carries a file capability (to raise its scheduling limits) that a container
    // without that capability cannot execute: its copy carries none.
    const QString installed = QStandardPaths::findExecutable("kwin_wayland");
    const QString program = folder + "/kwin_wayland";
    if (installed.isEmpty() || !QFile::copy(installed, program)) {
        error_ = "kwin_wayland is not installed";
        return;
    }
    QProcessEnvironment environment = compositorEnvironment(folder);
    // Puts KWin on the private bus, so the scripting check below and the tests talk to this KWin
    // only.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    kwin_.setProcessEnvironment(environment);
    kwin_.setWorkingDirectory(folder);
    kwin_.setStandardOutputFile(QProcess::nullDevice());
    // Standard error goes to kwin.log, and its last 2000 bytes become the error if KWin never gets
    // ready.
    kwin_.setStandardErrorFile(folder + "/kwin.log");
    // Of the services it may leave out, those that this version knows of.
    QProcess help;
    // The help run uses the same environment, and its output is searched for each option name. If
    // it prints nothing or does not finish in 30 s, none of the three optional flags is passed.
    help.setProcessEnvironment(environment);
    help.start(program, {"--help"});
    help.waitForFinished(30000);
    const QByteArray options = help.readAllStandardOutput();
    // The socket name wayland-test is the file that the readiness check and display_ look for in
    // the runtime folder.
    QStringList arguments{"--virtual", "--socket", "wayland-test", "--width", "1024", "--height", "768"};
    for (const char* option : {"--no-lockscreen", "--no-global-shortcuts", "--no-kactivities"})
        if (options.contains(option)) arguments << option;
    kwin_.start(program, arguments);
    if (!kwin_.waitForStarted()) {
        error_ = "kwin_wayland did not start: " + kwin_.errorString();
        return;
    }
    // KWin takes its name before its scripting answers.
    QDBusConnection watch = QDBusConnection::connectToBus(bus_.address(), "kwin-server-watch");
    const QDBusMessage scripting = QDBusMessage::createMethodCall("org.kde.KWin", "/Scripting",
                                                                  "org.freedesktop.DBus.Introspectable", "Introspect");
    // Polled for up to 60 s. Before KWin owns org.kde.KWin the call returns no arguments, value(0)
    // is then an empty string, and the check stays false.
    const bool ready = waitUntil(
        [&] {
            return kwin_.state() == QProcess::Running && QFile::exists(folder + "/wayland-test")
                   && watch.call(scripting).arguments().value(0).toString().contains("org.kde.kwin.Scripting");
        },
        60000);
    QDBusConnection::disconnectFromBus("kwin-server-watch");
    if (!ready) {
        error_ = "kwin_wayland did not get ready: " + QString::fromUtf8(fileBytes(folder + "/kwin.log").right(2000));
        // This also stops a KWin that started but never answered; display_ is still empty here.
        stop();
        return;
    }
    // Set only after the readiness check passes, because isRunning relies on it as well as on the
    // process state.
    display_ = folder + "/wayland-test";
}

KWinServer::~KWinServer() { stop(); }

bool KWinServer::openWindow(const QString& program, const QString& appID)
{
    if (!isRunning()) return false;
    QProcessEnvironment environment = waylandClientEnvironment(display_);
    // Makes a Qt test client connect as a Wayland client of this socket.
    environment.insert("QT_QPA_PLATFORM", "wayland");
    return windows_.open(appID, program, {appID}, environment);
}

void KWinServer::closeWindow(const QString& appID) { windows_.close(appID); }

void KWinServer::stop()
{
    // The client windows are closed while the compositor still runs; then the compositor is
    // stopped.
    windows_.closeAll();
    stopProcess(kwin_);
}

}  // namespace quorel::test
