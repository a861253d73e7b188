/*
 * Starts a headless gnome-shell for tests in a temporary runtime folder, on the test's own session
 * and system buses, with the extension copied into its data folder and its settings in a key file.
 * The constructor waits until the shell answers on D-Bus and closes the overview its start-up
 * opens. On each failure it sets error_ and returns early, and display_ stays empty. environment()
 * gives the shell and the gnome-extensions commands the same folders and buses; windows from
 * openWindow are Wayland clients on its display, which stop kills before the shell.
 */
#include "GnomeShellServer.h"

#include "CompositorProcesses.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <optional>

namespace quorel::test {

namespace {

// Copies the folder `from` into `to`, recursively.
bool copyFolder(const QString& from, const QString& to)
{
    // mkpath also makes missing parents and succeeds when the folder is already there.
    if (!QDir().mkpath(to)) return false;
    const QDir source(from);
    // NoDotAndDotDot keeps the recursion from entering the folder itself or its parent.
    for (const QFileInfo& entry : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + "/" + entry.fileName();
        // The first failure ends the copy; QFile::copy also fails when the target already exists.
        if (entry.isDir() ? !copyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// Get or Set on the shell's object through the standard properties interface; the caller appends
// the arguments.
QDBusMessage overviewCall(const char* method)
{
    return QDBusMessage::createMethodCall("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties",
                                          method);
}

}  // namespace

GnomeShellServer::GnomeShellServer(bool extensionEnabled)
{
    // The error comes from whichever bus is not running, the session bus first.
    if (!bus_.isRunning() || !systemBus_.isRunning()) {
        error_ = bus_.isRunning() ? systemBus_.error() : bus_.error();
        return;
    }
    if (!runtime_.isValid()) {
        error_ = "no temporary folder";
        return;
    }
    // Checked before anything is copied, so a missing shell is reported as such.
    if (QStandardPaths::findExecutable("gnome-shell").isEmpty()) {
        error_ = "gnome-shell is not installed";
        return;
    }
    const QString folder = runtime_.path();
    // The extension goes under data/gnome-shell/extensions, and environment() makes data the
    // shell's XDG_DATA_HOME.
    if (!copyFolder(QStringLiteral(QUOREL_BINARY_DIR "/gnome-shell/") + extensionUUID,
                    folder + "/data/gnome-shell/extensions/" + extensionUUID)) {
        error_ = "could not install the extension";
        return;
    }
    // The shell's settings in a key file of its own, the extension enabled there or not; without
    // animations, so that its start-up ends at once (the overview it opens at the end of its
    // start-up animation would open again over a window that has the focus).
    QDir().mkpath(folder + "/config/glib-2.0/settings");
    QFile keyfile(folder + "/config/glib-2.0/settings/keyfile");
    if (!keyfile.open(QIODevice::WriteOnly)) {
        error_ = "could not write the settings";
        return;
    }
    // Enabled, this writes enabled-extensions=['UUID'] with extensionUUID as UUID; disabled,
    // enabled-extensions=[].
    keyfile.write(QStringLiteral("[org/gnome/shell]\nenabled-extensions=[%1]\n"
                                 "[org/gnome/desktop/interface]\nenable-animations=false\n")
                      .arg(extensionEnabled ? QStringLiteral("'%1'").arg(extensionUUID) : QString())
                      .toUtf8());
    keyfile.close();
    // environment() reads only runtime_ and the buses, so it can be used before the shell is up.
    shell_.setProcessEnvironment(environment());
    shell_.setWorkingDirectory(folder);
    shell_.setStandardOutputFile(QProcess::nullDevice());
    // This log feeds the error message when the shell does not get ready.
    shell_.setStandardErrorFile(folder + "/gnome-shell.log");
    // The socket wayland-test is made in XDG_RUNTIME_DIR, which is the runtime folder, as checked
    // below.
    shell_.start("gnome-shell", {"--wayland", "--headless", "--virtual-monitor", "1280x720", "--mode=user", "--no-x11",
                                 "--wayland-display", "wayland-test"});
    if (!shell_.waitForStarted()) {
        error_ = "gnome-shell did not start: " + shell_.errorString();
        return;
    }
    // Ready once its socket is there and it answers; then its start-up opens the overview (where
    // no window has the focus), which is closed.
    QDBusConnection watch = QDBusConnection::connectToBus(bus_.address(), "gnome-shell-watch");
    QDBusMessage getOverview = overviewCall("Get");
    getOverview << QStringLiteral("org.gnome.Shell") << QStringLiteral("OverviewActive");
    QDBusMessage closeOverview = overviewCall("Set");
    closeOverview << QStringLiteral("org.gnome.Shell") << QStringLiteral("OverviewActive")
                  << QVariant::fromValue(QDBusVariant(false));
    // nullopt when the shell gives no reply, so a shell not yet on the bus reads as not answering.
    const auto overview = [&]() -> std::optional<bool> {
        const QDBusMessage reply = watch.call(getOverview);
        if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
        return reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
    };
    // In a bool context the optional is true whenever the shell answered, whatever the overview's
    // state; up to 60 s.
    bool ready = waitUntil(
        [&] { return shell_.state() == QProcess::Running && QFile::exists(folder + "/wayland-test") && overview(); },
        60000);
    if (ready) {
        // Compares the answer with true, so only an open overview ends the wait; its result is
        // ignored, and the close is sent even if the overview never opened within 20 s.
        waitUntil([&] { return overview() == true; }, 20000);
        watch.call(closeOverview);
        // Ready only once the shell reports the overview closed.
        ready = waitUntil([&] { return overview() == false; });
    }
    // The named connection is dropped on both outcomes.
    QDBusConnection::disconnectFromBus("gnome-shell-watch");
    if (!ready) {
        // The last 3000 bytes of the shell's log go into the message.
        error_ =
            "gnome-shell did not get ready: " + QString::fromUtf8(fileBytes(folder + "/gnome-shell.log").right(3000));
        // A shell that did not get ready is stopped rather than left running.
        stop();
        return;
    }
    // display_ is set only here, after every step succeeded.
    display_ = folder + "/wayland-test";
}

GnomeShellServer::~GnomeShellServer() { stop(); }

QProcessEnvironment GnomeShellServer::environment() const
{
    const QString folder = runtime_.path();
    QProcessEnvironment environment = compositorEnvironment(folder);
    // These XDG folders point at the runtime folder, where the constructor put the key file and
    // the extension.
    environment.insert("XDG_CONFIG_HOME", folder + "/config");
    environment.insert("XDG_DATA_HOME", folder + "/data");
    environment.insert("XDG_CACHE_HOME", folder + "/cache");
    environment.insert("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", systemBus_.address());
    // The keyfile backend makes GSettings read config/glib-2.0/settings/keyfile under
    // XDG_CONFIG_HOME.
    environment.insert("GSETTINGS_BACKEND", "keyfile");
    environment.insert("XDG_SESSION_TYPE", "wayland");
    environment.insert("XDG_CURRENT_DESKTOP", "GNOME");
    return environment;
}

bool GnomeShellServer::openWindow(const QString& program, const QString& appID)
{
    if (!isRunning()) return false;
    QProcessEnvironment environment = waylandClientEnvironment(display_);
    // Qt clients are put on Wayland; the app id is the program's only argument.
    environment.insert("QT_QPA_PLATFORM", "wayland");
    return windows_.open(appID, program, {appID}, environment);
}

void GnomeShellServer::closeWindow(const QString& appID) { windows_.close(appID); }

bool GnomeShellServer::extensions(const QStringList& arguments)
{
    QProcess command;
    command.setProcessEnvironment(environment());
    command.setStandardOutputFile(QProcess::nullDevice());
    command.start("gnome-extensions", arguments);
    // True only when the command ended within 30 s, normally and with exit code 0; its standard
    // output is discarded.
    return command.waitForFinished(30000) && command.exitStatus() == QProcess::NormalExit && command.exitCode() == 0;
}

void GnomeShellServer::stop()
{
    // The windows go first, then the shell.
    windows_.closeAll();
    stopProcess(shell_);
}

}  // namespace quorel::test
