/*
 * Helpers the test compositors share: the environments for a compositor and for its clients, a
 * two-step stop, and the window processes a test opens, each tagged with an app id. TestWindows
 * owns each process through a unique_ptr, and close and closeAll kill and wait before dropping it.
 */
#include "CompositorProcesses.h"

namespace quorel::test {

QProcessEnvironment compositorEnvironment(const QString& runtimeFolder)
{
    // An empty environment, so PATH is the only thing taken from the test's own.
    QProcessEnvironment environment;
    environment.insert("XDG_RUNTIME_DIR", runtimeFolder);
    environment.insert("HOME", runtimeFolder);
    environment.insert("PATH", qEnvironmentVariable("PATH"));
    return environment;
}

QProcessEnvironment waylandClientEnvironment(const QString& display)
{
    // Clients start from the test's whole environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("WAYLAND_DISPLAY", display);
    // Without DISPLAY a client cannot turn to an X server.
    environment.remove("DISPLAY");
    return environment;
}

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    // SIGKILL only when SIGTERM did not end it within 5 s.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool TestWindows::open(const QString& appID, const QString& program, const QStringList& arguments,
                       const QProcessEnvironment& environment)
{
    auto window = std::make_unique<QProcess>();
    window->setProcessEnvironment(environment);
    // Output goes to the null device, so pipes nobody reads cannot fill.
    window->setStandardOutputFile(QProcess::nullDevice());
    window->setStandardErrorFile(QProcess::nullDevice());
    window->start(program, arguments);
    // A process that failed to start is not kept.
    if (!window->waitForStarted()) return false;
    // Several windows may share one app id.
    windows_.emplace_back(appID, std::move(window));
    return true;
}

void TestWindows::close(const QString& appID)
{
    // erase returns the next entry, and the iterator moves on only otherwise, so every entry of
    // the app id goes.
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (it->first == appID) {
            // Windows are killed at once, with no SIGTERM first.
            it->second->kill();
            it->second->waitForFinished(5000);
            it = windows_.erase(it);
        } else {
            ++it;
        }
    }
}

void TestWindows::closeAll()
{
    for (const auto& window : windows_) {
        window.second->kill();
        window.second->waitForFinished(5000);
    }
    windows_.clear();
}

}  // namespace quorel::test
