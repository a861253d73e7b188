#pragma once

#include "FrontApplicationSource.h"
#include "ShortcutBackend.h"

#include <memory>

namespace quorel {

// The kind of graphical session this process runs in, from its environment.
enum class DesktopSessionKind {
    X11,      // DISPLAY set, not a Wayland session
    Wayland,  // XDG_SESSION_TYPE=wayland or WAYLAND_DISPLAY set (an Xwayland DISPLAY sees only X clients)
    None,     // no display at all
};

DesktopSessionKind currentDesktopSession();

// Whether $XDG_CURRENT_DESKTOP (a list such as "ubuntu:GNOME") names `name` ("KDE", "GNOME").
bool currentDesktopIs(const QString& name);

// The front-application source for this session: on X11 the display's; on Wayland the
// compositor's toplevel list where it offers one (wlroots), else KWin's script on KDE Plasma
// where KWin is on the session bus, else our extension on GNOME where it is installed
// (the Xwayland display while it is not enabled), else the Xwayland display (X11 programs only);
// otherwise one that is never available, whose limit() says why.
std::unique_ptr<FrontApplicationSource> makeFrontApplicationSource(QObject* parent = nullptr);

// The shortcut backend for this session: X11 key grabs, the GlobalShortcuts portal on Wayland
// (available once the portal answers), otherwise one that is never available.
std::unique_ptr<ShortcutBackend> makeShortcutBackend(QObject* parent = nullptr);

}  // namespace quorel
