/*
 * Follows GNOME Shell's front and running applications through our extension's D-Bus properties,
 * and hands over to the fallback while the extension does not run. A service watcher calls
 * extensionAppeared or extensionLeft as the bus name gains or loses an owner. extensionAppeared
 * asks for GetAll without blocking, and takeUp switches to the answer's values; PropertiesChanged
 * then feeds apply. The appearances_ counter ties each GetAll answer to the appearance that asked
 * for it. running_ decides, in every accessor, whether the extension's state or the fallback
 * answers.
 */
#include "GnomeFrontApplicationSource.h"

#include "DesktopApplicationNames.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStandardPaths>

namespace quorel {

namespace {

// A GetAll that gets no answer within five seconds ends in an error reply, which is dropped like
// any other error, so the fallback stays in charge.
constexpr int getAllTimeoutMS = 5000;
const QString dbusPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Applications are compared by id only, so a changed name or icon of the same application
// announces nothing.
std::optional<QString> idOf(const std::optional<DesktopApplication>& application)
{
    return application ? std::optional<QString>(application->id) : std::nullopt;
}

}  // namespace

GnomeFrontApplicationSource::GnomeFrontApplicationSource(QDBusConnection bus,
                                                         std::unique_ptr<FrontApplicationSource> fallback,
                                                         QObject* parent)
    : FrontApplicationSource(parent), bus_(std::move(bus)), fallback_(std::move(fallback))
{
    // Until the extension has answered, the limit says it is to be enabled, even while the
    // fallback answers.
    setLimit(FrontApplicationLimit::ExtensionDisabled);
    if (fallback_) {
        // The fallback's signals are passed on only while the extension does not run, because only
        // then do its answers count.
        connect(fallback_.get(), &FrontApplicationSource::frontApplicationChanged, this, [this] {
            if (!running_) emit frontApplicationChanged();
        });
        connect(fallback_.get(), &FrontApplicationSource::availabilityChanged, this, [this] {
            if (!running_) emit availabilityChanged();
        });
    }
    // Without a session bus there is no watcher and no subscription, so the source answers from
    // the fallback for good.
    if (!bus_.isConnected() || !bus_.interface()) return;
    const QString service = QLatin1String(extensionService);
    // Changes are heard from the name's owner only (whoever owns it at the time).
    bus_.connect(service, QLatin1String(objectPath), dbusPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                 SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    // Owner changes, not registration alone: an owner replaced by another with no gap reaches
    // extensionAppeared again and is taken up afresh.
    auto* watcher = new QDBusServiceWatcher(service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (newOwner.isEmpty())
                    extensionLeft();
                else
                    extensionAppeared();
            });
    // A name already owned before the watcher existed is never reported by it, so it is checked
    // once here.
    if (bus_.interface()->isServiceRegistered(service)) extensionAppeared();
}

GnomeFrontApplicationSource::~GnomeFrontApplicationSource() = default;

bool GnomeFrontApplicationSource::extensionInstalled()
{
    // Any metadata.json found in the user's data folder or in a system one counts as installed.
    return !QStandardPaths::locate(
                QStandardPaths::GenericDataLocation,
                QStringLiteral("gnome-shell/extensions/%1/metadata.json").arg(QLatin1String(extensionUUID)))
                .isEmpty();
}

// Available while the extension runs, or while a fallback exists and is itself available.
bool GnomeFrontApplicationSource::isAvailable() const { return running_ || (fallback_ && fallback_->isAvailable()); }

std::optional<DesktopApplication> GnomeFrontApplicationSource::frontApplication() const
{
    if (running_) return front_;
    return fallback_ ? fallback_->frontApplication() : std::nullopt;
}

std::vector<DesktopApplication> GnomeFrontApplicationSource::runningApplications() const
{
    // With neither extension nor fallback, the list is empty.
    if (!running_) return fallback_ ? fallback_->runningApplications() : std::vector<DesktopApplication>();
    return applicationsOfAppIDs(entries_, runningIDs_);
}

void GnomeFrontApplicationSource::extensionAppeared()
{
    QDBusMessage getAll = QDBusMessage::createMethodCall(QLatin1String(extensionService), QLatin1String(objectPath),
                                                         dbusPropertiesInterface, QStringLiteral("GetAll"));
    // GetAll's one argument is the interface whose properties are wanted, and the extension's
    // interface has the same name as its bus name.
    getAll << QLatin1String(extensionService);
    // Asked without blocking: the shell answers on its own main loop. An answer that comes after
    // the extension went again is not taken.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(getAll, getAllTimeoutMS), this);
    // The counter is raised here and captured, and extensionLeft raises it too. For example:
    // appear (1), leave (2), then the answer for 1 arrives; 1 != 2, so it is dropped.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, appearance = ++appearances_](QDBusPendingCallWatcher* call) {
                // deleteLater, not delete, because the watcher is still emitting finished.
                call->deleteLater();
                const QDBusPendingReply<QVariantMap> reply = *call;
                if (reply.isError() || appearance != appearances_) return;
                takeUp(reply.value());
            });
}

void GnomeFrontApplicationSource::takeUp(const QVariantMap& properties)
{
    // before is read through frontApplication(), which still answers from the fallback, so the
    // switch announces a change only when the application really differs.
    const std::optional<QString> before = idOf(frontApplication());
    const bool wasAvailable = isAvailable();
    running_ = true;
    setLimit(FrontApplicationLimit::None);
    // Cleared before apply, so that a property missing from the answer leaves nothing from an
    // earlier appearance.
    front_.reset();
    runningIDs_.clear();
    apply(properties);
    // Emitted on every take-up, even when the fallback was already available, because the limit
    // changed.
    emit availabilityChanged();
    // When nothing was available before, the front is announced even if it is still empty.
    if (!wasAvailable || idOf(front_) != before) emit frontApplicationChanged();
}

void GnomeFrontApplicationSource::extensionLeft()
{
    // Raised even when not running, so that a GetAll still pending from an appearance is dropped
    // when its answer comes.
    ++appearances_;
    if (!running_) return;
    const std::optional<QString> before = idOf(front_);
    running_ = false;
    setLimit(FrontApplicationLimit::ExtensionDisabled);
    front_.reset();
    runningIDs_.clear();
    emit availabilityChanged();
    // Compared with the fallback's answer, which answers from now on; for example, if the
    // extension reported an application and the fallback sees none, a change is announced.
    if (idOf(frontApplication()) != before) emit frontApplicationChanged();
}

void GnomeFrontApplicationSource::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                                    const QStringList&)
{
    // Signals for other interfaces, or signals that come before takeUp, are ignored; takeUp reads
    // every property anyway.
    if (!running_ || interface != QLatin1String(extensionService)) return;
    const std::optional<QString> before = idOf(front_);
    apply(changed);
    // Another window of the same application is no activation.
    if (idOf(front_) != before) emit frontApplicationChanged();
}

void GnomeFrontApplicationSource::apply(const QVariantMap& properties)
{
    // Only the properties present are applied, so a PropertiesChanged that carries only Running
    // leaves the front as it was.
    if (const auto front = properties.find(QStringLiteral("Front")); front != properties.end())
        front_ = applicationOfAppID(entries_, front->toString());
    if (const auto running = properties.find(QStringLiteral("Running")); running != properties.end())
        runningIDs_ = running->toStringList();
}

}  // namespace quorel
