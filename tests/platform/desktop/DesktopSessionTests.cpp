/*
 * Checks which front-application source and shortcut backend are built from the display
 * environment: DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP and the session bus
 * address. Each test sets these with ScopedEnvironment or clears them with ScopedUnset, and their
 * destructors restore the old values when the test ends. X11 cases run against a real Xvfb server,
 * and the Wayland case runs against a private D-Bus bus that a FakePortal serves. The kind that
 * was built is checked with dynamic_cast.
 */
#include "DesktopSession.h"
#include "FakePortal.h"
#include "PortalShortcutBackend.h"
#include "PrivateSessionBus.h"
#include "ScopedEnvironment.h"
#include "TestSupport.h"
#include "X11FrontApplicationSource.h"
#include "X11ShortcutBackend.h"
#include "XvfbServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorel;
using quorel::test::ScopedEnvironment;

namespace {

// Unsets an environment variable for the lifetime of the object.
class ScopedUnset {
public:
    // Whether the variable was set is recorded apart from its value, since qgetenv returns an
    // empty array both for an unset variable and for an empty one.
    explicit ScopedUnset(const char* name)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name))
    {
        qunsetenv(name);
    }
    ~ScopedUnset()
    {
        // The value is put back only if the variable existed, so a variable that was unset stays
        // unset rather than becoming set but empty.
        if (had_) qputenv(name_, previous_);
    }

private:
    // The pointer is kept as given, so the name must outlive the object; the string literals
    // passed here do.
    const char* name_;
    bool had_;
    QByteArray previous_;
};

}  // namespace

TEST(DesktopSession, AnX11SessionGetsTheX11Services)
{
    test::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.isRunning()) << qPrintable(xvfb.error());
    ScopedEnvironment display("DISPLAY", xvfb.display().toUtf8());
    // With no WAYLAND_DISPLAY, the session type and DISPLAY alone decide the X11 kind.
    ScopedUnset wayland("WAYLAND_DISPLAY");
    ScopedEnvironment type("XDG_SESSION_TYPE", "x11");
    EXPECT_EQ(currentDesktopSession(), DesktopSessionKind::X11);
    const auto source = makeFrontApplicationSource();
    const auto shortcuts = makeShortcutBackend();
    EXPECT_NE(dynamic_cast<X11FrontApplicationSource*>(source.get()), nullptr);
    EXPECT_NE(dynamic_cast<X11ShortcutBackend*>(shortcuts.get()), nullptr);
    EXPECT_TRUE(source->isAvailable());
    EXPECT_TRUE(shortcuts->isAvailable());
}

TEST(DesktopSession, AWaylandDesktopThatListsNoToplevelsFallsBackToXwaylandForItsX11Programs)
{
    test::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.isRunning()) << qPrintable(xvfb.error());
    ScopedEnvironment display("DISPLAY", xvfb.display().toUtf8());
    // The socket path does not exist, so no Wayland compositor is reached and the X display has to
    // serve.
    ScopedEnvironment wayland("WAYLAND_DISPLAY", "/nonexistent/wayland-0");
    ScopedEnvironment type("XDG_SESSION_TYPE", "wayland");
    ScopedEnvironment desktopName("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    // Without our GNOME Shell extension installed.
    QTemporaryDir data;
    // Both data folders point at an empty folder, so no GNOME Shell extension is found and the
    // source falls back to X11.
    ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().toUtf8());
    ScopedEnvironment dataDirs("XDG_DATA_DIRS", data.path().toUtf8());
    EXPECT_TRUE(currentDesktopIs("GNOME"));
    EXPECT_FALSE(currentDesktopIs("KDE"));
    const auto source = makeFrontApplicationSource();
    EXPECT_NE(dynamic_cast<X11FrontApplicationSource*>(source.get()), nullptr);
    EXPECT_TRUE(source->isAvailable());
    EXPECT_EQ(source->limit(), FrontApplicationLimit::X11ProgramsOnly);
    // Losing the X server is noticed asynchronously, so the test polls with waitUntil before it
    // checks the ConnectionLost limit.
    xvfb.stop();
    ASSERT_TRUE(test::waitUntil([&] { return !source->isAvailable(); }));
    EXPECT_EQ(source->limit(), FrontApplicationLimit::ConnectionLost);
}

TEST(DesktopSession, WithoutADisplayNothingIsAvailable)
{
    // With DISPLAY, WAYLAND_DISPLAY and XDG_SESSION_TYPE all cleared, the session kind is None.
    ScopedUnset display("DISPLAY");
    ScopedUnset wayland("WAYLAND_DISPLAY");
    ScopedUnset type("XDG_SESSION_TYPE");
    EXPECT_EQ(currentDesktopSession(), DesktopSessionKind::None);
    const auto source = makeFrontApplicationSource();
    EXPECT_FALSE(source->isAvailable());
    EXPECT_EQ(source->limit(), FrontApplicationLimit::NoDisplay);
    const auto shortcuts = makeShortcutBackend();
    EXPECT_FALSE(shortcuts->isAvailable());
    // Registering on an unavailable backend has no expected result; the test only requires that
    // the call returns.
    shortcuts->registerShortcuts({{1, "b", "Toggle", "toggle"}});
}

TEST(DesktopSession, AWaylandSessionUsesThePortalForShortcutsAndHasNoFrontApplication)
{
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.error());
    // The portal answers on its own named connection, which is released by name when the test
    // ends.
    test::FakePortal portal(QDBusConnection::connectToBus(bus.address(), "session-portal"));
    ASSERT_TRUE(portal.isServing());
    // The process's session bus is this private one (nothing else in this process uses it).
    ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    // A desktop that lists no toplevels, without an Xwayland display: the front application is
    // not knowable.
    ScopedEnvironment display("DISPLAY", ":9876");
    ScopedEnvironment wayland("WAYLAND_DISPLAY", "/nonexistent/wayland-0");
    EXPECT_EQ(currentDesktopSession(), DesktopSessionKind::Wayland);
    const auto source = makeFrontApplicationSource();
    EXPECT_FALSE(source->isAvailable());
    EXPECT_EQ(source->limit(), FrontApplicationLimit::UnsupportedDesktop);
    const auto shortcuts = makeShortcutBackend();
    ASSERT_NE(dynamic_cast<PortalShortcutBackend*>(shortcuts.get()), nullptr);
    // The portal backend becomes available only after its exchange over the bus, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return shortcuts->isAvailable(); }));
    // Named QDBusConnections persist until disconnectFromBus, so the portal's connection is
    // dropped explicitly.
    QDBusConnection::disconnectFromBus("session-portal");
}
