/*
 * End-to-end tests that start Sway with the two test applications and check
 * WlrootsFrontApplicationSource, which is given Sway's Wayland display name rather than a D-Bus
 * connection. WaylandDesktop bundles the applications and the server for plain TEST cases, and the
 * small helpers forward to TestApplications. The tests follow the focus as windows open and as
 * sway commands move it, counting the change signals. Others stop the compositor so the source
 * loses its connection, let the factory pick the source from a sway environment, and run the
 * source inside a root model to apply and undo a rule.
 */
#include "DesktopSession.h"
#include "RootModelFixture.h"
#include "ScopedEnvironment.h"
#include "SwayServer.h"
#include "TestApplications.h"
#include "TestSupport.h"
#include "WlrootsFrontApplicationSource.h"

#include <gtest/gtest.h>

using namespace quorel;
using quorel::test::ScopedEnvironment;
using quorel::test::waitUntil;

namespace {

using test::TestApplications;

// Sway with the test's applications.
struct WaylandDesktop {
    // Declared before sway so the desktop entries and the XDG variables exist when the server
    // starts.
    TestApplications applications;
    test::SwayServer sway;
};

const DesktopApplication& notes = TestApplications::notes;
const DesktopApplication& weird = TestApplications::weird;

bool isFront(const FrontApplicationSource& source, const QString& id) { return TestApplications::isFront(source, id); }

std::vector<QString> idsOf(const std::vector<DesktopApplication>& applications)
{
    return TestApplications::idsOf(applications);
}

}  // namespace

TEST(WlrootsFrontApplicationE2E, FollowsTheFocusAndListsTheRunningApplicationsByTheirDesktopIDs)
{
    WaylandDesktop desktop;
    ASSERT_TRUE(desktop.sway.isRunning()) << qPrintable(desktop.sway.error());
    ASSERT_TRUE(desktop.sway.openWindow("org.example.Notes"));
    // Windows open before the source are seen with their state.
    WlrootsFrontApplicationSource source(desktop.sway.display());
    // No waits here: the source is available, with Notes in front, as soon as its constructor
    // returns.
    ASSERT_TRUE(source.isAvailable());
    EXPECT_EQ(source.limit(), FrontApplicationLimit::None);
    EXPECT_EQ(source.frontApplication(), notes);
    // changes counts every signal, empty or not, and each expected value below is one higher than
    // the last, so a stray signal would show up in the count.
    int changes = 0;
    QObject::connect(&source, &FrontApplicationSource::frontApplicationChanged, [&] { ++changes; });

    ASSERT_TRUE(desktop.sway.openWindow("WeirdClass"));
    ASSERT_TRUE(waitUntil([&] { return isFront(source, "weird-player"); }));
    EXPECT_EQ(source.frontApplication(), weird);
    EXPECT_EQ(changes, 1);
    // A second Notes window, titled second, brings Notes back to the front for change 2, yet the
    // list keeps a single Notes entry.
    ASSERT_TRUE(desktop.sway.openWindow("org.example.Notes", "second"));
    ASSERT_TRUE(waitUntil([&] { return isFront(source, "org.example.Notes"); }));
    EXPECT_EQ(changes, 2);
    // One entry per application, however many windows it has.
    EXPECT_EQ(idsOf(source.runningApplications()), (std::vector<QString>{"org.example.Notes", "weird-player"}));

    // Focus moves straight from one application to the other, never through none.
    QObject::connect(&source, &FrontApplicationSource::frontApplicationChanged,
                     [&] { EXPECT_TRUE(source.frontApplication().has_value()); });
    // From here both handlers run on each change: changes keeps counting, and the check connected
    // above fails the test if any change leaves no front application.
    ASSERT_TRUE(desktop.sway.command("[app_id=\"WeirdClass\"] focus"));
    ASSERT_TRUE(waitUntil([&] { return isFront(source, "weird-player"); }));
    EXPECT_EQ(changes, 3);
    ASSERT_TRUE(desktop.sway.command("[title=\"second\"] focus"));
    ASSERT_TRUE(waitUntil([&] { return isFront(source, "org.example.Notes"); }));
    EXPECT_EQ(changes, 4);
    // The other window of the same application is no activation: the next change the source
    // announces is the next application's (the compositor's events come in order).
    ASSERT_TRUE(desktop.sway.command("[app_id=\"org.example.Notes\" title=\"window\"] focus"));
    ASSERT_TRUE(desktop.sway.command("[app_id=\"WeirdClass\"] focus"));
    ASSERT_TRUE(waitUntil([&] { return isFront(source, "weird-player"); }));
    // Five, not six: had the focus on the other Notes window been announced, the count would
    // already be 6.
    EXPECT_EQ(changes, 5);
}

TEST(WlrootsFrontApplicationE2E, AVanishedCompositorLeavesTheSourceUnavailable)
{
    WaylandDesktop desktop;
    ASSERT_TRUE(desktop.sway.isRunning()) << qPrintable(desktop.sway.error());
    ASSERT_TRUE(desktop.sway.openWindow("org.example.Notes"));
    WlrootsFrontApplicationSource source(desktop.sway.display());
    ASSERT_TRUE(isFront(source, "org.example.Notes"));
    int availabilityChanges = 0;
    QObject::connect(&source, &FrontApplicationSource::availabilityChanged, [&] { ++availabilityChanges; });
    // Stopping sway closes the display; the source must become unavailable once, report
    // ConnectionLost, and empty both its front application and its running list.
    desktop.sway.stop();
    ASSERT_TRUE(waitUntil([&] { return !source.isAvailable(); }));
    EXPECT_EQ(availabilityChanges, 1);
    EXPECT_EQ(source.limit(), FrontApplicationLimit::ConnectionLost);
    EXPECT_FALSE(source.frontApplication().has_value());
    EXPECT_TRUE(source.runningApplications().empty());
}

TEST(WlrootsFrontApplicationE2E, TheSessionChoosesTheToplevelListOfAWlrootsDesktop)
{
    WaylandDesktop desktop;
    ASSERT_TRUE(desktop.sway.isRunning()) << qPrintable(desktop.sway.error());
    // No D-Bus address is set here: the Wayland display and the sway desktop name are all the
    // factory is given.
    ScopedEnvironment wayland("WAYLAND_DISPLAY", desktop.sway.display().toUtf8());
    ScopedEnvironment display("DISPLAY", ":9876");
    ScopedEnvironment desktopName("XDG_CURRENT_DESKTOP", "sway");
    const auto source = makeFrontApplicationSource();
    EXPECT_NE(dynamic_cast<WlrootsFrontApplicationSource*>(source.get()), nullptr);
    EXPECT_TRUE(source->isAvailable());
    EXPECT_EQ(source->limit(), FrontApplicationLimit::None);
}

class WaylandRules : public test::RootModelTest {};

TEST_F(WaylandRules, ARuleIsAppliedAndUndoneAsTheFocusMovesBetweenWaylandWindows)
{
    WaylandDesktop desktop;
    ASSERT_TRUE(desktop.sway.isRunning()) << qPrintable(desktop.sway.error());
    // WeirdClass opens first and Notes last, so Notes has the focus when the source starts, and
    // the rule can only apply after the focus command below.
    ASSERT_TRUE(desktop.sway.openWindow("WeirdClass"));
    ASSERT_TRUE(desktop.sway.openWindow("org.example.Notes"));
    realFront = std::make_unique<WlrootsFrontApplicationSource>(desktop.sway.display());
    make();
    AutomationModel& automation = model->automation();
    // No wait is needed, since this source is available as soon as it is built.
    ASSERT_TRUE(automation.rulesAvailable());
    model->change([](DSPSettings& settings) { unmatched(settings); });
    const DSPSettings before = model->settings();
    // A rule made for the application on X11 (its desktop-file id) holds here.
    automation.setRule("weird-player", "Weird Player", "builtin.movies");
    ASSERT_TRUE(desktop.sway.command("[app_id=\"WeirdClass\"] focus"));
    ASSERT_TRUE(waitUntil([&] { return automation.activeRuleBundleID() == QStringLiteral("weird-player"); }));
    EXPECT_TRUE(builtIn("builtin.movies").matches(model->settings()));
    ASSERT_TRUE(desktop.sway.command("[app_id=\"org.example.Notes\"] focus"));
    ASSERT_TRUE(waitUntil([&] { return !automation.activeRuleBundleID().has_value(); }));
    EXPECT_EQ(model->settings(), before);
    // The list is refreshed before it is read and sorted as idsOf does; each entry is keyed by
    // desktop-file id, so the WeirdClass window appears as weird-player.
    automation.refreshRunningApps();
    std::vector<QString> running;
    for (const RunningApp& app : automation.runningApps()) running.push_back(app.bundleID);
    std::sort(running.begin(), running.end());
    EXPECT_EQ(running, (std::vector<QString>{"org.example.Notes", "weird-player"}));
}
