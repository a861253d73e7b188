#pragma once

#include "CompositorProcesses.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace quorel::test {

// A private headless sway (a wlroots compositor) for tests: no seat, no GPU, no Xwayland, in a
// runtime folder of its own. As root it runs as nobody (sway refuses root), and the test, a
// client as root, reaches it by the socket's absolute path. Stopped with its windows by their
// pids in the destructor.
class SwayServer {
public:
    SwayServer();
    ~SwayServer();
    SwayServer(const SwayServer&) = delete;
    SwayServer& operator=(const SwayServer&) = delete;

    bool isRunning() const { return sway_.state() == QProcess::Running && !display_.isEmpty(); }
    QString error() const { return error_; }
    // The socket's absolute path, for wl_display_connect or $WAYLAND_DISPLAY.
    QString display() const { return display_; }

    // Opens a terminal window (foot) whose app id is `appID` and title `title` (to tell windows
    // of one application apart); false when it did not appear.
    bool openWindow(const QString& appID, const QString& title = QStringLiteral("window"));
    // Runs one sway command (`[app_id="x"] focus`); false when sway refused it.
    bool command(const QString& command);
    // Stops the compositor now (tests of a vanished desktop).
    void stop();

private:
    QProcessEnvironment clientEnvironment() const;

    QTemporaryDir runtime_;
    QProcess sway_;
    QString display_;
    QString ipcSocket_;
    QString error_;
    TestWindows windows_;
};

}  // namespace quorel::test
