#pragma once

#include "DesktopEntryIndex.h"
#include "FrontApplicationSource.h"

#include <QDBusConnection>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <memory>

namespace quorel {

// The front and running applications of GNOME Shell (43 to 48), told by an extension of ours
// that the package installs (gnome-shell/front-application@quorel.app): while it runs it owns
// app.quorel.FrontApplication on the session bus, with the properties Front (an app id, "" for
// none) and Running (the app ids of the normal windows), and says when they change. While it
// does not run (installed but not enabled, or disabled later), the fallback (the Xwayland
// display, X11 programs only) answers, and limit() says the extension is to be enabled; the
// extension is taken up as soon as its name appears and it has answered. Applications are named as
// applicationOfAppID() names the extension's app ids.
class GnomeFrontApplicationSource : public FrontApplicationSource {
    Q_OBJECT
public:
    static constexpr const char* extensionUUID = "front-application@quorel.app";
    static constexpr const char* extensionService = "app.quorel.FrontApplication";
    static constexpr const char* objectPath = "/app/quorel/FrontApplication";

    // `fallback` (may be null) answers while the extension does not run.
    GnomeFrontApplicationSource(QDBusConnection bus, std::unique_ptr<FrontApplicationSource> fallback,
                                QObject* parent = nullptr);
    ~GnomeFrontApplicationSource() override;

    // Whether the extension is installed for this user or system-wide (its metadata.json in a
    // gnome-shell/extensions folder of $XDG_DATA_HOME or $XDG_DATA_DIRS).
    static bool extensionInstalled();

    bool isAvailable() const override;
    std::optional<DesktopApplication> frontApplication() const override;
    std::vector<DesktopApplication> runningApplications() const override;

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void extensionAppeared();
    void takeUp(const QVariantMap& properties);
    void extensionLeft();
    void apply(const QVariantMap& properties);

    QDBusConnection bus_;
    std::unique_ptr<FrontApplicationSource> fallback_;
    bool running_ = false;
    uint64_t appearances_ = 0;  // the extension's appearances and departures, counted
    mutable DesktopEntryIndex entries_;
    std::optional<DesktopApplication> front_;
    QStringList runningIDs_;
};

}  // namespace quorel
