#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace quorel::test {

// What the private test compositors (SwayServer, KWinServer, GnomeShellServer) share: the
// environment they start in, the environment of their clients, their windows and their stop.

// A compositor's own environment: its runtime folder as XDG_RUNTIME_DIR and HOME, and the test's
// PATH; nothing else of the test's.
QProcessEnvironment compositorEnvironment(const QString& runtimeFolder);

// A Wayland client's environment: the test's own, on the display `display` and not on X11.
QProcessEnvironment waylandClientEnvironment(const QString& display);

// Stops a compositor: SIGTERM, up to 5 s to exit, then SIGKILL.
void stopProcess(QProcess& process);

// The windows a test opens on a compositor, each a process of its own, by app id.
class TestWindows {
public:
    // Starts `program ARGUMENTS` in `environment`, its output discarded, as a window of `appID`;
    // false when it could not be started.
    bool open(const QString& appID, const QString& program, const QStringList& arguments,
              const QProcessEnvironment& environment);
    // Kills the windows of `appID`.
    void close(const QString& appID);
    // Kills them all.
    void closeAll();

private:
    std::vector<std::pair<QString, std::unique_ptr<QProcess>>> windows_;
};

}  // namespace quorel::test
