/*
 * Learns KDE Plasma's front and running applications by having KWin run a script that calls back
 * over D-Bus. The constructor records KWin's unique bus name and exports Update at objectPath. It
 * then watches for KWin leaving the bus and loads the script, which is written to a temporary file
 * with our bus name and path filled in. Update stores what the script reports, and accepts it only
 * from the recorded KWin owner. kwinLeft drops everything, and the destructor unloads a script
 * that was started.
 */
#include "KWinFrontApplicationSource.h"

#include "DesktopApplicationNames.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

namespace quorel {

namespace {

constexpr int callTimeoutMS = 5000;

// Builds a call to KWin's scripting object; the caller appends the arguments.
QDBusMessage scriptingCall(const char* method)
{
    return QDBusMessage::createMethodCall(KWinFrontApplicationSource::kwinService, QStringLiteral("/Scripting"),
                                          QStringLiteral("org.kde.kwin.Scripting"), QLatin1String(method));
}

}  // namespace

KWinFrontApplicationSource::KWinFrontApplicationSource(QDBusConnection bus, QObject* parent)
    : FrontApplicationSource(parent), bus_(std::move(bus))
{
    if (!bus_.isConnected() || !bus_.interface()) return;
    // The unique owner name is kept so that Update can tell KWin's calls from anyone else's.
    kwinOwner_ = bus_.interface()->serviceOwner(QLatin1String(kwinService));
    // Without KWin on the bus the source stays unavailable, and no script is loaded.
    if (kwinOwner_.isEmpty()) return;
    // The object is exported before the script loads, so the script's calls have somewhere to land
    // from its start.
    if (!bus_.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportScriptableSlots)) return;
    auto* watcher =
        new QDBusServiceWatcher(QLatin1String(kwinService), bus_, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &KWinFrontApplicationSource::kwinLeft);
    available_ = loadScript();
}

KWinFrontApplicationSource::~KWinFrontApplicationSource()
{
    // Unloaded only when the script loaded and started and KWin has not left; the call blocks for
    // up to callTimeoutMS.
    if (loaded_ && available_) {
        QDBusMessage unload = scriptingCall("unloadScript");
        unload << QLatin1String(scriptName);
        bus_.call(unload, QDBus::Block, callTimeoutMS);
    }
    if (bus_.isConnected()) bus_.unregisterObject(QLatin1String(objectPath));
}

QString KWinFrontApplicationSource::scriptText(const QString& service)
{
    // The script comes from the Qt resources; a missing resource gives an empty text, which
    // loadScript treats as failure.
    QFile file(QStringLiteral(":/quorel/kwin/front-application.js"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll())
        .replace(QLatin1String("@SERVICE@"), service)
        .replace(QLatin1String("@PATH@"), QLatin1String(objectPath));
}

bool KWinFrontApplicationSource::loadScript()
{
    // KWin reads the file when it runs the script: it stays while the source lives.
    scriptFile_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/quorel-kwin-XXXXXX.js"));
    // baseService is this connection's unique name, so the script reports to this process alone.
    const QString text = scriptText(bus_.baseService());
    if (text.isEmpty() || !scriptFile_->open() || scriptFile_->write(text.toUtf8()) < 0 || !scriptFile_->flush())
        return false;
    // One left by an instance that did not quit cleanly is replaced.
    QDBusMessage unload = scriptingCall("unloadScript");
    unload << QLatin1String(scriptName);
    // Its reply is not checked: having no such script to unload is no failure here.
    bus_.call(unload, QDBus::Block, callTimeoutMS);
    QDBusMessage load = scriptingCall("loadScript");
    load << scriptFile_->fileName() << QLatin1String(scriptName);
    const QDBusMessage loaded = bus_.call(load, QDBus::Block, callTimeoutMS);
    // loadScript answers with a script id, and a negative id means it failed.
    if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().value(0).toInt() < 0) return false;
    loaded_ = true;
    // Availability then depends only on whether start got a reply.
    const QDBusMessage started = bus_.call(scriptingCall("start"), QDBus::Block, callTimeoutMS);
    return started.type() == QDBusMessage::ReplyMessage;
}

std::optional<DesktopApplication> KWinFrontApplicationSource::frontApplication() const
{
    return available_ ? front_ : std::nullopt;
}

std::vector<DesktopApplication> KWinFrontApplicationSource::runningApplications() const
{
    if (!available_) return {};
    return applicationsOfAppIDs(entries_, running_);
}

void KWinFrontApplicationSource::Update(const QString& front, const QString& running)
{
    // A direct call made in this process is not from D-Bus and passes; a D-Bus call must come from
    // the KWin owner recorded at construction.
    if (!available_ || (calledFromDBus() && message().service() != kwinOwner_)) return;
    // Empty lines are dropped, so an empty string gives no running applications.
    running_ = running.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    std::optional<DesktopApplication> application = applicationOfAppID(entries_, front);
    // Another window of the same application is no activation.
    const bool changed =
        application.has_value() != front_.has_value() || (application && application->id != front_->id);
    front_ = std::move(application);
    if (changed) emit frontApplicationChanged();
}

void KWinFrontApplicationSource::kwinLeft()
{
    // Only the first departure counts; nothing watches for KWin coming back, so the source stays
    // unavailable.
    if (!available_) return;
    available_ = false;
    front_.reset();
    running_.clear();
    emit availabilityChanged();
    // Emitted even when there was no front before.
    emit frontApplicationChanged();
}

}  // namespace quorel
