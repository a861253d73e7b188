/*
 * End-to-end tests that start a KWin server with the two test applications and check
 * KWinFrontApplicationSource against it on KWin's D-Bus address. The KWinDesktop fixture owns the
 * server and a named connection that bus() opens and TearDown drops, and it asks KWin's scripting
 * interface whether the source's script is loaded. The tests open and close windows by class and
 * poll the source's front application, running list and limit. One sends a forged update from
 * another connection, one stops KWin, and one lets the factory choose the source from the
 * environment. The last runs the source inside a root model to see a rule applied and undone.
 */
#include "DesktopSession.h"
#include "KWinFrontApplicationSource.h"
#include "KWinServer.h"
#include "RootModelFixture.h"
#include "ScopedEnvironment.h"
#include "TestApplications.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gtest/gtest.h>

using namespace quorel;
using quorel::test::ScopedEnvironment;
using quorel::test::TestApplications;
using quorel::test::waitUntil;

namespace {

// KWin with the test's applications, and a connection of the test's own to KWin's bus.
class KWinDesktop : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kwin.isRunning()) << qPrintable(kwin.error()); }
    void TearDown() override { QDBusConnection::disconnectFromBus("kwin-e2e"); }

    // Connecting again under "kwin-e2e" returns the connection already open under that name, so
    // the source and the test share one connection.
    QDBusConnection bus() const { return QDBusConnection::connectToBus(kwin.busAddress(), "kwin-e2e"); }

    // Whether KWin holds our script now.
    bool scriptLoaded() const
    {
        // A failed call returns no arguments; value(0) then gives an empty QVariant whose toBool()
        // is false, so an error reads as "not loaded".
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "isScriptLoaded");
        call << QString::fromLatin1(KWinFrontApplicationSource::scriptName);
        return bus().call(call).arguments().value(0).toBool();
    }

    // Declared before kwin so the desktop entries and the XDG variables exist before the server is
    // built.
    TestApplications applications;
    test::KWinServer kwin;
};

}  // namespace

TEST_F(KWinDesktop, TheScriptReportsTheFocusAndTheRunningApplicationsAndGoesWithTheSource)
{
    ASSERT_TRUE(kwin.openWindow(QUOREL_TEST_WINDOW, "org.example.Notes"));
    {
        // The source lives in an inner scope so that, once it is destroyed, scriptLoaded() can be
        // checked again at the end of the test.
        KWinFrontApplicationSource source(bus());
        // Asserted with no wait: the source is available, and its script loaded, as soon as the
        // constructor returns.
        ASSERT_TRUE(source.isAvailable());
        EXPECT_EQ(source.limit(), FrontApplicationLimit::None);
        EXPECT_TRUE(scriptLoaded());
        ASSERT_TRUE(waitUntil([&] { return source.frontApplication() == TestApplications::notes; }));
        // KWin activates no window for a moment between two: that is no application's activation.
        int activations = 0;
        // The 2 expected below counts WeirdClass being activated and Notes getting the focus back;
        // the empty moment in between counts for nothing.
        QObject::connect(&source, &FrontApplicationSource::frontApplicationChanged, [&] {
            if (source.frontApplication()) ++activations;
        });

        // A new window is activated; closing it gives the focus back to the one before.
        ASSERT_TRUE(kwin.openWindow(QUOREL_TEST_WINDOW, "WeirdClass"));
        ASSERT_TRUE(waitUntil([&] { return source.frontApplication() == TestApplications::weird; }));
        EXPECT_EQ(TestApplications::idsOf(source.runningApplications()),
                  (std::vector<QString>{"org.example.Notes", "weird-player"}));
        kwin.closeWindow("WeirdClass");
        ASSERT_TRUE(waitUntil([&] { return TestApplications::isFront(source, "org.example.Notes"); }));
        // The script tells the focus and the list of windows apart: the closed one may leave the
        // list a moment after the focus went back.
        EXPECT_TRUE(waitUntil([&] {
            return TestApplications::idsOf(source.runningApplications()) == std::vector<QString>{"org.example.Notes"};
        })) << TestApplications::idsOf(source.runningApplications()).size()
            << " applications listed";
        EXPECT_EQ(activations, 2);

        // Only KWin is heard.
        QDBusConnection other = QDBusConnection::connectToBus(kwin.busAddress(), "kwin-e2e-other");
        // bus().baseService() is the unique name of the connection the source shares with the
        // test, so the update reaches the source at its object path, with WeirdClass as both
        // arguments, but from a sender that is not KWin.
        QDBusMessage forged = QDBusMessage::createMethodCall(
            bus().baseService(), KWinFrontApplicationSource::objectPath, "app.quorel.FrontApplication", "Update");
        forged << QStringLiteral("WeirdClass") << QStringLiteral("WeirdClass");
        // The forged call still gets a normal reply, yet Notes stays in front. BlockWithGui
        // processes events while it waits, which lets the source in this same process answer.
        EXPECT_EQ(other.call(forged, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);
        EXPECT_TRUE(TestApplications::isFront(source, "org.example.Notes"));
        QDBusConnection::disconnectFromBus("kwin-e2e-other");
    }
    // The script is unloaded when the source goes.
    EXPECT_FALSE(scriptLoaded());
}

TEST_F(KWinDesktop, KWinLeavingTheBusLeavesTheSourceUnavailable)
{
    ASSERT_TRUE(kwin.openWindow(QUOREL_TEST_WINDOW, "org.example.Notes"));
    KWinFrontApplicationSource source(bus());
    ASSERT_TRUE(waitUntil([&] { return TestApplications::isFront(source, "org.example.Notes"); }));
    int availabilityChanges = 0;
    QObject::connect(&source, &FrontApplicationSource::availabilityChanged, [&] { ++availabilityChanges; });
    // Stopping KWin takes it off the bus; the source must turn unavailable exactly once, report
    // ConnectionLost and drop its front application.
    kwin.stop();
    ASSERT_TRUE(waitUntil([&] { return !source.isAvailable(); }));
    EXPECT_EQ(availabilityChanges, 1);
    EXPECT_EQ(source.limit(), FrontApplicationLimit::ConnectionLost);
    EXPECT_FALSE(source.frontApplication().has_value());
}

TEST_F(KWinDesktop, ThePlasmaSessionChoosesKWinsScript)
{
    // This process's session bus is KWin's (nothing else in this process has used it).
    ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", kwin.busAddress().toUtf8());
    ScopedEnvironment wayland("WAYLAND_DISPLAY", kwin.display().toUtf8());
    ScopedEnvironment display("DISPLAY", ":9876");
    // Only the desktop name and the display variables differ from the GNOME case, and here the
    // source is available at once.
    ScopedEnvironment desktopName("XDG_CURRENT_DESKTOP", "KDE");
    const auto source = makeFrontApplicationSource();
    EXPECT_NE(dynamic_cast<KWinFrontApplicationSource*>(source.get()), nullptr);
    EXPECT_TRUE(source->isAvailable());
}

class KWinRules : public test::RootModelTest {
protected:
    TestApplications applications;
    // Default-constructed, with nothing checked in SetUp, so the test asserts that it is running.
    test::KWinServer kwin;
};

TEST_F(KWinRules, ARuleIsAppliedAndUndoneAsKWinActivatesAnotherApplication)
{
    ASSERT_TRUE(kwin.isRunning()) << qPrintable(kwin.error());
    ASSERT_TRUE(kwin.openWindow(QUOREL_TEST_WINDOW, "org.example.Notes"));
    // Set before make() so the model is built on this source and its separately named connection.
    realFront = std::make_unique<KWinFrontApplicationSource>(
        QDBusConnection::connectToBus(kwin.busAddress(), "kwin-e2e-rules"));
    make();
    AutomationModel& automation = model->automation();
    // Asserted with no wait, because the KWin source is available as soon as it is built.
    ASSERT_TRUE(automation.rulesAvailable());
    ASSERT_TRUE(waitUntil([&] { return automation.frontApplicationID() == QStringLiteral("org.example.Notes"); }));
    model->change([](DSPSettings& settings) { unmatched(settings); });
    const DSPSettings before = model->settings();
    automation.setRule("weird-player", "Weird Player", "builtin.movies");
    ASSERT_TRUE(kwin.openWindow(QUOREL_TEST_WINDOW, "WeirdClass"));
    ASSERT_TRUE(waitUntil([&] { return automation.activeRuleBundleID() == QStringLiteral("weird-player"); }));
    EXPECT_TRUE(builtIn("builtin.movies").matches(model->settings()));
    kwin.closeWindow("WeirdClass");
    ASSERT_TRUE(waitUntil([&] { return !automation.activeRuleBundleID().has_value(); }));
    EXPECT_EQ(model->settings(), before);
    // The model, which owns the source and its connection, is destroyed before that connection is
    // dropped.
    model.reset();
    QDBusConnection::disconnectFromBus("kwin-e2e-rules");
}
