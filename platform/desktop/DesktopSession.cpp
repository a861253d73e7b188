/*
 * Chooses, from the environment, how the program learns the front application and registers global
 * shortcuts. currentDesktopSession sorts the session into Wayland, X11 or none, and both factories
 * switch on that result. Each factory tries its concrete backends in order of preference and
 * otherwise falls back to an unavailable object that carries the reason. The object that is
 * returned is given `parent`.
 */
#include "DesktopSession.h"

#include "GnomeFrontApplicationSource.h"
#include "KWinFrontApplicationSource.h"
#include "PortalShortcutBackend.h"
#include "UnavailableFrontApplicationSource.h"
#include "UnavailableShortcutBackend.h"
#include "WlrootsFrontApplicationSource.h"
#include "X11Connection.h"
#include "X11FrontApplicationSource.h"
#include "X11ShortcutBackend.h"

#include <QDBusConnectionInterface>

namespace quorel {

DesktopSessionKind currentDesktopSession()
{
    // Wayland is checked before DISPLAY, so a session that sets both counts as Wayland; the
    // session type is compared in any letter case.
    if (qEnvironmentVariable("XDG_SESSION_TYPE").compare("wayland", Qt::CaseInsensitive) == 0
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return DesktopSessionKind::Wayland;
    }
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) return DesktopSessionKind::X11;
    return DesktopSessionKind::None;
}

bool currentDesktopIs(const QString& name)
{
    // XDG_CURRENT_DESKTOP may hold several colon-separated names, e.g. "ubuntu:GNOME" gives
    // {"ubuntu", "GNOME"}; a match on any of them, in any letter case, counts.
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':')).contains(name, Qt::CaseInsensitive);
}

std::unique_ptr<FrontApplicationSource> makeFrontApplicationSource(QObject* parent)
{
    switch (currentDesktopSession()) {
    case DesktopSessionKind::X11:
        // An X11 session without a shared connection has no display to watch, which is reported as
        // NoDisplay.
        if (auto connection = X11Connection::shared()) {
            return std::make_unique<X11FrontApplicationSource>(std::move(connection), parent);
        }
        return std::make_unique<UnavailableFrontApplicationSource>(FrontApplicationLimit::NoDisplay, parent);
    case DesktopSessionKind::Wayland: {
        // A compositor that lists its toplevels (wlroots: sway, Hyprland, labwc, Wayfire).
        auto wlroots = std::make_unique<WlrootsFrontApplicationSource>(QString(), parent);
        if (wlroots->isAvailable()) return wlroots;
        // The wlroots source is unavailable here, so it is destroyed before the other sources are
        // tried.
        wlroots.reset();
        // KDE Plasma: KWin runs a script of ours that reports to us.
        if (currentDesktopIs(QStringLiteral("KDE"))) {
            const QDBusConnection bus = QDBusConnection::sessionBus();
            if (bus.isConnected() && bus.interface()
                && bus.interface()->isServiceRegistered(QLatin1String(KWinFrontApplicationSource::kwinService))) {
                auto kwin = std::make_unique<KWinFrontApplicationSource>(bus, parent);
                // If KWin's service is registered but this source still reports that it is
                // unavailable, it is destroyed at the end of the block and the Xwayland path
                // follows.
                if (kwin->isAvailable()) return kwin;
            }
        }
        // Else the Xwayland display, which sees the X11 programs only.
        std::unique_ptr<FrontApplicationSource> xwayland;
        if (auto connection = X11Connection::shared()) {
            // It is created without a parent because it may be handed to the GNOME source as its
            // fallback; it gets `parent` only if it is returned itself.
            xwayland = std::make_unique<X11FrontApplicationSource>(std::move(connection));
            xwayland->setLimit(FrontApplicationLimit::X11ProgramsOnly);
        }
        // GNOME Shell with our extension installed (the shell loads it from the same folders): it
        // reports to us once it is enabled, the Xwayland display until then.
        if (currentDesktopIs(QStringLiteral("GNOME")) && GnomeFrontApplicationSource::extensionInstalled()) {
            const QDBusConnection bus = QDBusConnection::sessionBus();
            if (bus.isConnected())
                return std::make_unique<GnomeFrontApplicationSource>(bus, std::move(xwayland), parent);
        }
        if (xwayland) {
            xwayland->setParent(parent);
            return xwayland;
        }
        return std::make_unique<UnavailableFrontApplicationSource>(FrontApplicationLimit::UnsupportedDesktop, parent);
    }
    case DesktopSessionKind::None: break;
    }
    // This is reached only for None, since the X11 and Wayland branches always return.
    return std::make_unique<UnavailableFrontApplicationSource>(FrontApplicationLimit::NoDisplay, parent);
}

std::unique_ptr<ShortcutBackend> makeShortcutBackend(QObject* parent)
{
    switch (currentDesktopSession()) {
    case DesktopSessionKind::X11:
        if (auto connection = X11Connection::shared()) {
            return std::make_unique<X11ShortcutBackend>(std::move(connection), parent);
        }
        break;
    case DesktopSessionKind::Wayland:
        // The portal backend needs the session bus; without a bus connection, control falls
        // through to the unavailable backend.
        if (QDBusConnection::sessionBus().isConnected()) {
            return std::make_unique<PortalShortcutBackend>(QDBusConnection::sessionBus(), parent);
        }
        break;
    case DesktopSessionKind::None: break;
    }
    // X11 without a connection, Wayland without a session bus, and no session at all all end here.
    return std::make_unique<UnavailableShortcutBackend>(parent);
}

}  // namespace quorel
