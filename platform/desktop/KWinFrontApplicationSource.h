#pragma once

#include "DesktopEntryIndex.h"
#include "FrontApplicationSource.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QStringList>

#include <memory>

class QTemporaryFile;

namespace quorel {

// The front and running applications of KDE Plasma (5.27 and 6), told by KWin itself: a small
// script of ours (kwin/front-application.js), loaded over D-Bus (org.kde.KWin, /Scripting),
// calls Update on an object of ours on every activation and every window added or removed. The
// script is unloaded when the source goes. Available once KWin ran the script, until KWin leaves
// the bus. Applications are named as applicationOfAppID() names the script's app ids.
class KWinFrontApplicationSource : public FrontApplicationSource, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.quorel.FrontApplication")
public:
    static constexpr const char* kwinService = "org.kde.KWin";
    static constexpr const char* scriptName = "quorel-front-application";
    static constexpr const char* objectPath = "/app/quorel/FrontApplication";

    explicit KWinFrontApplicationSource(QDBusConnection bus, QObject* parent = nullptr);
    ~KWinFrontApplicationSource() override;

    bool isAvailable() const override { return available_; }
    std::optional<DesktopApplication> frontApplication() const override;
    std::vector<DesktopApplication> runningApplications() const override;

    // The script that reports to `service` (a bus name) at objectPath.
    static QString scriptText(const QString& service);

public slots:
    // From the script: the active window's app id ("" for none) and the app ids of the normal
    // windows, one a line. Calls from anyone but KWin are ignored.
    Q_SCRIPTABLE void Update(const QString& front, const QString& running);

private:
    bool loadScript();
    void kwinLeft();

    QDBusConnection bus_;
    std::unique_ptr<QTemporaryFile> scriptFile_;
    QString kwinOwner_;
    bool available_ = false;
    bool loaded_ = false;
    mutable DesktopEntryIndex entries_;
    std::optional<DesktopApplication> front_;
    QStringList running_;
};

}  // namespace quorel
