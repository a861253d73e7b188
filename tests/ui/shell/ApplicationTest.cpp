/*
 * Tests of the application shell, each driving a real model and window. A preset path that cannot
 * be imported at startup must leave an error in the model, add no custom preset, and surface as an
 * error alert. Closing the main window either hides it or emits quitRequested, depending on the
 * keep-running callback. A URL handled at launch must override the stored active state. Reduced
 * motion must switch pages without a graphics effect. The platform's size-hint warnings must be
 * filtered out while the application's own warnings still pass.
 */
#include "ShellHarness.h"

#include "MainView.h"
#include "MainWindow.h"
#include "OnboardingState.h"
#include "PlatformMessages.h"
#include "PresetLibrary.h"
#include "QuorelApp.h"
#include "ReduceMotion.h"
#include "StartupOptions.h"
#include "StartupTask.h"

#include <QGraphicsEffect>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorel;

TEST(Application, AnUnimportableFileArgumentShowsTheImportErrorAndChangesNothing)
{
    test::TemporaryHome home;
    UserDefaults::standard().setBoolean(OnboardingState::key, true);
    QuorelApp app(StartupOptions::parse({"quorel", "--preview", home.path() + "/missing.quorelpreset"}), nullptr);
    // The error is already set once the app is constructed, before any window exists, so the
    // import runs during construction.
    ASSERT_TRUE(app.model().system().error());
    EXPECT_TRUE(app.model().system().error()->startsWith("Could not import the preset:"));
    EXPECT_TRUE(app.model().presets().custom().empty());
    app.showWindow();
    // The alert appears only after the window shows, so the test polls rather than checking at
    // once.
    ASSERT_TRUE(test::waitUntil([&] { return app.window()->view()->alertBox() != nullptr; }));
    EXPECT_EQ(app.window()->view()->shownAlert(), MainView::Alert::error);
    EXPECT_FALSE(app.keepsRunningOnClose());  // offscreen: no tray host
}

TEST(Application, ClosingTheWindowQuitsWithoutATrayAndHidesWithOne)
{
    test::ShellHarness h;
    UserDefaults::standard().setBoolean(OnboardingState::key, true);
    MainWindow window(*h.model, *h.updater, false);
    QSignalSpy quits(&window, &MainWindow::quitRequested);
    window.setKeepRunningOnClose([] { return true; });
    window.show();
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(quits.count(), 0);
    // The callback is swapped between closes, which shows it is consulted on every close rather
    // than once.
    window.setKeepRunningOnClose([] { return false; });
    window.show();
    window.close();
    EXPECT_EQ(quits.count(), 1);
}

TEST(Application, AUrlOpenedAtLaunchWinsOverTheStoredChoice)
{
    test::ShellHarness h;
    UserDefaults::standard().setBoolean(SystemModel::activeKey, true);
    StartupTask task(*h.model, *h.updater, StartupOptions::parse({"quorel", "quorel://off"}));
    // StartupTask is built without QuorelApp, so the test handles the URL itself; the stored value
    // of true would otherwise win when the task starts.
    h.model->handle(QUrl("quorel://off"));  // as the application does with its arguments
    task.start();
    h.advance(1);
    EXPECT_FALSE(h.system().isActive());
    // The URL's choice is also written back to storage.
    EXPECT_EQ(h.storedActive(), false);
}

TEST(Application, ReduceMotionReplacesThePageAtOnce)
{
    test::ShellHarness h;
    UserDefaults::standard().setBoolean(OnboardingState::key, true);
    MainWindow window(*h.model, *h.updater, false);
    window.show();
    ReduceMotion::shared().set(true);
    h.model->setTab(MainTab::settings);
    EXPECT_FALSE(window.view()->page()->graphicsEffect());
    ReduceMotion::shared().set(false);
    h.model->setTab(MainTab::boost);
    EXPECT_TRUE(window.view()->page()->graphicsEffect());  // fades in over 0.18 s
}

TEST(Application, ThePlatformsSizeHintWarningsAreLeftOutOfStandardError)
{
    // Static, because a lambda without captures is needed to convert to the QtMessageHandler
    // function pointer.
    static QStringList seen;
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) { seen << message; });
    // Installed after the capturing handler, so seen records only what gets past this filter.
    PlatformMessages::install();
    {
        QWidget window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.setMinimumSize(200, 100);  // the offscreen platform warns about each constraint
    }
    qWarning("Quorel's own message");
    // Restoring the previous handler keeps later tests' output unaffected.
    qInstallMessageHandler(before);
    EXPECT_FALSE(seen.join('\n').contains("propagateSizeHints")) << seen.join('\n').toStdString();
    EXPECT_TRUE(seen.contains("Quorel's own message"));
}
