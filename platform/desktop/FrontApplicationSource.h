#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace quorel {

// An application as the desktop names it: its desktop-file id ("org.gnome.Rhythmbox" for
// org.gnome.Rhythmbox.desktop), its localized name and its icon name or path.
struct DesktopApplication {
    QString id;
    QString name;
    QString icon;
    bool operator==(const DesktopApplication&) const = default;
};

// How much of the desktop a source sees, or why it sees nothing (the Automation page says so).
enum class FrontApplicationLimit {
    None,                // every application's windows
    X11ProgramsOnly,     // an X11 display beside a Wayland desktop (Xwayland): only X11 programs
    NoDisplay,           // no graphical session
    UnsupportedDesktop,  // a Wayland desktop that tells no other program which window is in front
    ConnectionLost,      // the display or the desktop went away
    ExtensionDisabled,   // GNOME Shell with our extension installed but not enabled: X11 programs only
};

// The application in front and the running applications. The X11 source reads them from the
// window manager's root-window properties, the wlroots one from the compositor's toplevel list,
// KDE's and GNOME's from a script or an extension of ours that reports to us;
// tests use a fake. Main thread only.
class FrontApplicationSource : public QObject {
    Q_OBJECT
public:
    // The id under which our own windows are reported.
    static constexpr const char* ownApplicationID = "app.quorel.Quorel";

    using QObject::QObject;
    ~FrontApplicationSource() override;

    // False where the front application cannot be known (limit() says why).
    virtual bool isAvailable() const = 0;
    virtual std::optional<DesktopApplication> frontApplication() const = 0;
    // Applications with normal windows on the taskbar, one per process.
    virtual std::vector<DesktopApplication> runningApplications() const = 0;

    // What this source cannot see: ConnectionLost once an available source became unavailable.
    FrontApplicationLimit limit() const;
    void setLimit(FrontApplicationLimit limit) { limit_ = limit; }

signals:
    // Another application came to the front (not merely another window of the same one).
    void frontApplicationChanged();
    // isAvailable() changed (the X server or the compositor went away).
    void availabilityChanged();

private:
    FrontApplicationLimit limit_ = FrontApplicationLimit::None;
};

}  // namespace quorel
