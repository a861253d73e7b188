/*
 * End-to-end tests that start a GNOME Shell server with the two test applications and check
 * GnomeFrontApplicationSource against it over the shell's D-Bus address. The GnomeDesktop fixture
 * owns the shell and a named connection that bus() opens and TearDown drops, and its subclass
 * starts the shell with the extension off. The tests open and close windows by class, then poll
 * the source with waitUntil for its availability, limit, front application and running list,
 * counting the signals it emits. The last test runs the source inside a root model and checks that
 * a rule is applied when its application takes the focus and undone when it loses it.
 */
#include "DesktopSession.h"
#include "GnomeFrontApplicationSource.h"
#include "GnomeShellServer.h"
#include "RootModelFixture.h"
#include "ScopedEnvironment.h"
#include "TestApplications.h"
#include "TestSupport.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

using namespace quorel;
using quorel::test::ScopedEnvironment;
using quorel::test::TestApplications;
using quorel::test::waitUntil;

namespace {

// GNOME Shell with the test's applications, and a connection of the test's own to its bus.
class GnomeDesktop : public ::testing::Test {
protected:
    // extensionEnabled goes straight to the shell server; GnomeDesktop's own tests use the default
    // of true, and the subclass passes false.
    explicit GnomeDesktop(bool extensionEnabled = true) : shell(extensionEnabled) {}
    // Stops every test of the fixture at once, with the server's error text, when the shell did
    // not start, so no later failure is blamed on the source.
    void SetUp() override { ASSERT_TRUE(shell.isRunning()) << qPrintable(shell.error()); }
    // Each bus() call connects under the same name, so calls within one test share a single
    // connection; dropping it here keeps it from reaching the next test.
    void TearDown() override { QDBusConnection::disconnectFromBus("gnome-e2e"); }

    QDBusConnection bus() const { return QDBusConnection::connectToBus(shell.busAddress(), "gnome-e2e"); }

    // Declared before shell because members are built in declaration order, so the desktop entries
    // and the XDG variables already exist when the shell starts.
    TestApplications applications;
    test::GnomeShellServer shell;
};

class GnomeDesktopWithoutTheExtension : public GnomeDesktop {
protected:
    GnomeDesktopWithoutTheExtension() : GnomeDesktop(false) {}
};

}  // namespace

TEST_F(GnomeDesktop, TheExtensionReportsTheFocusAndTheRunningApplications)
{
    ASSERT_TRUE(shell.openWindow(QUOREL_TEST_WINDOW, "org.example.Notes"));
    GnomeFrontApplicationSource source(bus(), nullptr);
    // The source is built with no wait, so its availability is polled rather than asserted at
    // once.
    ASSERT_TRUE(waitUntil([&] { return source.isAvailable(); }));
    EXPECT_EQ(source.limit(), FrontApplicationLimit::None);
    ASSERT_TRUE(waitUntil([&] { return source.frontApplication() == TestApplications::notes; }));
    int activations = 0;
    // Only changes that leave a front application are counted, so a moment with none between two
    // windows adds nothing; the 2 expected below is WeirdClass taking the focus and Notes getting
    // it back.
    QObject::connect(&source, &FrontApplicationSource::frontApplicationChanged, [&] {
        if (source.frontApplication()) ++activations;
    });

    // A new window takes the focus; closing it gives the focus back to the one before.
    ASSERT_TRUE(shell.openWindow(QUOREL_TEST_WINDOW, "WeirdClass"));
    ASSERT_TRUE(waitUntil([&] { return source.frontApplication() == TestApplications::weird; }));
    // idsOf sorts, so the order here is alphabetical whatever order the source uses; the
    // WeirdClass window counts as weird-player through its entry's StartupWMClass.
    EXPECT_EQ(TestApplications::idsOf(source.runningApplications()),
              (std::vector<QString>{"org.example.Notes", "weird-player"}));
    shell.closeWindow("WeirdClass");
    ASSERT_TRUE(waitUntil([&] { return TestApplications::isFront(source, "org.example.Notes"); }));
    // The running list is waited for on its own rather than read once the focus has returned.
    EXPECT_TRUE(waitUntil([&] {
        return TestApplications::idsOf(source.runningApplications()) == std::vector<QString>{"org.example.Notes"};
    }));
    EXPECT_EQ(activations, 2);
}

// Installed but not enabled: the source says so until the user enables the extension, and
// follows it as soon as it is enabled, and when it is disabled again.
TEST_F(GnomeDesktopWithoutTheExtension, TheRulesWorkAsSoonAsTheExtensionIsEnabled)
{
    ASSERT_TRUE(shell.openWindow(QUOREL_TEST_WINDOW, "org.example.Notes"));
    GnomeFrontApplicationSource source(bus(), nullptr);
    // With the extension installed but off, the source is already unavailable and names
    // ExtensionDisabled without any wait.
    EXPECT_FALSE(source.isAvailable());
    EXPECT_EQ(source.limit(), FrontApplicationLimit::ExtensionDisabled);
    // Counting starts here, so 1 below is the enabling alone, and 2 is the enabling followed by
    // the disabling.
    int availabilityChanges = 0;
    QObject::connect(&source, &FrontApplicationSource::availabilityChanged, [&] { ++availabilityChanges; });

    // What the Automation page tells the user to run.
    ASSERT_TRUE(shell.extensions({"enable", GnomeFrontApplicationSource::extensionUUID}));
    ASSERT_TRUE(waitUntil([&] { return source.isAvailable(); }));
    EXPECT_EQ(availabilityChanges, 1);
    EXPECT_EQ(source.limit(), FrontApplicationLimit::None);
    ASSERT_TRUE(waitUntil([&] { return source.frontApplication() == TestApplications::notes; }));
    ASSERT_TRUE(shell.openWindow(QUOREL_TEST_WINDOW, "WeirdClass"));
    ASSERT_TRUE(waitUntil([&] { return source.frontApplication() == TestApplications::weird; }));

    // After disabling, the source must also clear its front application and running list rather
    // than keep the last ones it had.
    ASSERT_TRUE(shell.extensions({"disable", GnomeFrontApplicationSource::extensionUUID}));
    ASSERT_TRUE(waitUntil([&] { return !source.isAvailable(); }));
    EXPECT_EQ(availabilityChanges, 2);
    EXPECT_EQ(source.limit(), FrontApplicationLimit::ExtensionDisabled);
    EXPECT_FALSE(source.frontApplication().has_value());
    EXPECT_TRUE(source.runningApplications().empty());
}

// Where the extension is installed, the GNOME session chooses it, enabled or not.
TEST_F(GnomeDesktopWithoutTheExtension, TheGnomeSessionChoosesTheExtensionWhereItIsInstalled)
{
    // This process's session bus is the shell's (nothing else in this process has used it).
    ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", shell.busAddress().toUtf8());
    ScopedEnvironment wayland("WAYLAND_DISPLAY", shell.display().toUtf8());
    ScopedEnvironment display("DISPLAY", ":9876");
    // XDG_CURRENT_DESKTOP is a colon-separated list, and the GNOME source has to be chosen even
    // though GNOME is not its first entry.
    ScopedEnvironment desktopName("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    // This replaces the XDG_DATA_DIRS that the fixture's TestApplications set, pointing the
    // factory at the shell's data folder.
    ScopedEnvironment dataDirs("XDG_DATA_DIRS", shell.dataFolder().toUtf8());
    const auto source = makeFrontApplicationSource();
    // The GNOME source is chosen while the extension is still off; it then reports
    // ExtensionDisabled rather than being passed over.
    ASSERT_NE(dynamic_cast<GnomeFrontApplicationSource*>(source.get()), nullptr);
    EXPECT_FALSE(source->isAvailable());
    EXPECT_EQ(source->limit(), FrontApplicationLimit::ExtensionDisabled);
    ASSERT_TRUE(shell.extensions({"enable", GnomeFrontApplicationSource::extensionUUID}));
    EXPECT_TRUE(waitUntil([&] { return source->isAvailable(); }));
    EXPECT_EQ(source->limit(), FrontApplicationLimit::None);
}

// This fixture has no SetUp check of its own, so the test asserts itself that the shell is
// running.
class GnomeRules : public test::RootModelTest {
protected:
    TestApplications applications;
    test::GnomeShellServer shell{true};
};

TEST_F(GnomeRules, ARuleIsAppliedAndUndoneAsTheFocusMovesToAnotherApplication)
{
    ASSERT_TRUE(shell.isRunning()) << qPrintable(shell.error());
    ASSERT_TRUE(shell.openWindow(QUOREL_TEST_WINDOW, "org.example.Notes"));
    // realFront is set before make(), so the model is built on this GNOME source, which uses a
    // connection with a name of its own.
    realFront = std::make_unique<GnomeFrontApplicationSource>(
        QDBusConnection::connectToBus(shell.busAddress(), "gnome-e2e-rules"), nullptr);
    make();
    AutomationModel& automation = model->automation();
    ASSERT_TRUE(waitUntil([&] { return automation.rulesAvailable(); }));
    ASSERT_TRUE(waitUntil([&] { return automation.frontApplicationID() == QStringLiteral("org.example.Notes"); }));
    // before is taken after unmatched changes the settings, so the final comparison checks that
    // these exact settings come back once the rule's application loses the focus.
    model->change([](DSPSettings& settings) { unmatched(settings); });
    const DSPSettings before = model->settings();
    // The rule is keyed by weird-player, the desktop-file id, while the window's class is
    // WeirdClass.
    automation.setRule("weird-player", "Weird Player", "builtin.movies");
    ASSERT_TRUE(shell.openWindow(QUOREL_TEST_WINDOW, "WeirdClass"));
    ASSERT_TRUE(waitUntil([&] { return automation.activeRuleBundleID() == QStringLiteral("weird-player"); }));
    EXPECT_TRUE(builtIn("builtin.movies").matches(model->settings()));
    shell.closeWindow("WeirdClass");
    ASSERT_TRUE(waitUntil([&] { return !automation.activeRuleBundleID().has_value(); }));
    EXPECT_EQ(model->settings(), before);
    // The model, which owns the source that uses this connection, goes before the connection is
    // dropped.
    model.reset();
    QDBusConnection::disconnectFromBus("gnome-e2e-rules");
}
