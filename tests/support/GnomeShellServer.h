#pragma once

#include "CompositorProcesses.h"
#include "PrivateSessionBus.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace quorel::test {

// A private headless GNOME Shell (`gnome-shell --wayland --headless --virtual-monitor`) for tests,
// with our extension installed for its user (from the source tree) and, if asked, enabled; on a
// private session bus, and a second private bus standing in for the system bus (without one the
// shell stops at start-up; it needs no logind on it). No Xwayland. Ready once the shell is on its
// bus with its overview closed (it opens on the overview, where no window has the focus).
// Stopped with its windows by their pids in the destructor.
class GnomeShellServer {
public:
    static constexpr const char* extensionUUID = "front-application@quorel.app";

    explicit GnomeShellServer(bool extensionEnabled);
    ~GnomeShellServer();
    GnomeShellServer(const GnomeShellServer&) = delete;
    GnomeShellServer& operator=(const GnomeShellServer&) = delete;

    bool isRunning() const { return shell_.state() == QProcess::Running && !display_.isEmpty(); }
    QString error() const { return error_; }
    // The socket's absolute path, for $WAYLAND_DISPLAY.
    QString display() const { return display_; }
    // The session bus the shell serves, for QDBusConnection::connectToBus or $DBUS_SESSION_BUS_ADDRESS.
    QString busAddress() const { return bus_.address(); }

    // The data folder where the extension is installed, for $XDG_DATA_DIRS.
    QString dataFolder() const { return runtime_.path() + "/data"; }

    // Runs `program APP_ID`, which opens a window whose app id is `appID`; the shell focuses it.
    bool openWindow(const QString& program, const QString& appID);
    // Closes the windows of `appID`; the shell focuses the one that had the focus before.
    void closeWindow(const QString& appID);
    // Runs `gnome-extensions ARGUMENTS` against this shell; true when it exits with 0.
    bool extensions(const QStringList& arguments);

private:
    QProcessEnvironment environment() const;
    void stop();

    PrivateSessionBus bus_;
    PrivateSessionBus systemBus_;
    QTemporaryDir runtime_;
    QProcess shell_;
    QString display_;
    QString error_;
    TestWindows windows_;
};

}  // namespace quorel::test
