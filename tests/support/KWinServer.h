#pragma once

#include "CompositorProcesses.h"
#include "PrivateSessionBus.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace quorel::test {

// A private headless KWin (`kwin_wayland --virtual`, KDE Plasma's compositor) for tests, on a
// private session bus of its own, without a lock screen, global shortcuts or Xwayland. Ready
// once its Wayland socket is there and org.kde.KWin answers on its bus. Stopped with its
// windows by their pids in the destructor.
class KWinServer {
public:
    KWinServer();
    ~KWinServer();
    KWinServer(const KWinServer&) = delete;
    KWinServer& operator=(const KWinServer&) = delete;

    bool isRunning() const { return kwin_.state() == QProcess::Running && !display_.isEmpty(); }
    QString error() const { return error_; }
    // The socket's absolute path, for $WAYLAND_DISPLAY.
    QString display() const { return display_; }
    // The session bus KWin serves, for QDBusConnection::connectToBus or $DBUS_SESSION_BUS_ADDRESS.
    QString busAddress() const { return bus_.address(); }

    // Runs `program APP_ID`, which opens a window whose app id is `appID`; KWin activates it.
    // False when it could not be started.
    bool openWindow(const QString& program, const QString& appID);
    // Closes the windows of `appID`; KWin activates the one that was active before.
    void closeWindow(const QString& appID);
    // Stops the compositor now (tests of a vanished desktop).
    void stop();

private:
    PrivateSessionBus bus_;
    QTemporaryDir runtime_;
    QProcess kwin_;
    QString display_;
    QString error_;
    TestWindows windows_;
};

}  // namespace quorel::test
