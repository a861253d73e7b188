#include "DesktopSession.h"
#include "RootModelFixture.h"
#include "ScopedEnvironment.h"
#include "SwayServer.h"
#include "TestSupport.h"
#include "WlrootsFrontApplicationSource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorel;
using quorel::test::ScopedEnvironment;
using quorel::test::waitUntil;

namespace {

void writeEntry(const QString& folder, const QString& file, const QString& body)
{
    QDir().mkpath(folder);
    QFile out(folder + "/" + file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(("[Desktop Entry]\nType=Application\n" + body).toUtf8());
}

std::vector<QString> idsOf(const std::vector<DesktopApplication>& applications)
{
    std::vector<QString> ids;
    for (const DesktopApplication& application : applications) ids.push_back(application.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Two applications as the X11 source names them too: one whose app id is its desktop-file id,
// one whose app id is the StartupWMClass of its entry.
class WaylandDesktop {
public:
    WaylandDesktop()
    {
        const QString applications = dataHome.path() + "/applications";
        writeEntry(applications, "org.example.Notes.desktop", "Name=Notes\nIcon=notes-icon\nExec=notes\n");
        writeEntry(applications, "weird-player.desktop",
                   "Name=Weird Player\nIcon=weird\nStartupWMClass=WeirdClass\nExec=wp\n");
    }

    test::SwayServer sway;
    QTemporaryDir dataHome;
    QTemporaryDir dataDirs;
    ScopedEnvironment home{"XDG_DATA_HOME", dataHome.path().toUtf8()};
    ScopedEnvironment dirs{"XDG_DATA_DIRS", dataDirs.path().toUtf8()};
};

const DesktopApplication notes{"org.example.Notes", "Notes", "notes-icon"};
const DesktopApplication weird{"weird-player", "Weird Player", "weird"};

bool isFront(const FrontApplicationSource& source, const QString& id)
{
    return source.frontApplication() && source.frontApplication()->id == id;
}

}  // namespace

TEST(WlrootsFrontApplicationE2E, FollowsTheFocusAndListsTheRunningApplicationsByTheirDesktopIDs)
{
    WaylandDesktop desktop;
    ASSERT_TRUE(desktop.sway.isRunning()) << qPrintable(desktop.sway.error());
    ASSERT_TRUE(desktop.sway.openWindow("org.example.Notes"));
    // Windows open before the source are seen with their state.
    WlrootsFrontApplicationSource source(desktop.sway.display());
    ASSERT_TRUE(source.isAvailable());
    EXPECT_EQ(source.limit(), FrontApplicationLimit::None);
    EXPECT_EQ(source.frontApplication(), notes);
    int changes = 0;
    QObject::connect(&source, &FrontApplicationSource::frontApplicationChanged, [&] { ++changes; });

    ASSERT_TRUE(desktop.sway.openWindow("WeirdClass"));
    ASSERT_TRUE(waitUntil([&] { return isFront(source, "weird-player"); }));
    EXPECT_EQ(source.frontApplication(), weird);
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(desktop.sway.openWindow("org.example.Notes", "second"));
    ASSERT_TRUE(waitUntil([&] { return isFront(source, "org.example.Notes"); }));
    EXPECT_EQ(changes, 2);
    // One entry per application, however many windows it has.
    EXPECT_EQ(idsOf(source.runningApplications()), (std::vector<QString>{"org.example.Notes", "weird-player"}));

    // Focus moves straight from one application to the other, never through none.
    QObject::connect(&source, &FrontApplicationSource::frontApplicationChanged,
                     [&] { EXPECT_TRUE(source.frontApplication().has_value()); });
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
    ASSERT_TRUE(desktop.sway.openWindow("WeirdClass"));
    ASSERT_TRUE(desktop.sway.openWindow("org.example.Notes"));
    realFront = std::make_unique<WlrootsFrontApplicationSource>(desktop.sway.display());
    make();
    AutomationModel& automation = model->automation();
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
    automation.refreshRunningApps();
    std::vector<QString> running;
    for (const RunningApp& app : automation.runningApps()) running.push_back(app.bundleID);
    std::sort(running.begin(), running.end());
    EXPECT_EQ(running, (std::vector<QString>{"org.example.Notes", "weird-player"}));
}
