// The main window on a screen smaller than its content (1920 x 1080 at 200 %: 960 x 540), run
// by the shell_small_screen test on an offscreen screen of that size (small-screen.json): the
// first size and the minimum stay within the screen, the view scrolls both ways, Tab reaches
// every control into sight, and a stored size from a larger screen is brought back onto this
// one. Elsewhere (a screen large enough) the tests are skipped.

#include "ShellHarness.h"

#include "MainView.h"
#include "MainWindow.h"
#include "OnboardingState.h"
#include "WindowChrome.h"

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

using namespace quorel;

namespace {

const QSize smallScreen(960, 540);

bool onTheSmallScreen() { return QGuiApplication::primaryScreen()->availableGeometry().size() == smallScreen; }

void open(MainWindow& window)
{
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QCoreApplication::processEvents();  // the first layout runs after the current pass
    QCoreApplication::processEvents();
}

}  // namespace

TEST(SmallScreen, TheWindowFitsAndTheViewScrollsBothWays)
{
    if (!onTheSmallScreen()) GTEST_SKIP() << "runs on the 960 x 540 screen of shell_small_screen";
    test::ShellHarness h;
    UserDefaults::standard().setBoolean(OnboardingState::key, true);
    MainWindow window(*h.model, *h.updater, false);
    open(window);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(available.contains(window.frameGeometry()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y();
    EXPECT_LE(window.minimumWidth(), available.width());
    EXPECT_LE(window.minimumHeight(), available.height());
    test::saveSnapshot(&window, "small-screen-boost");

    // The view keeps the width its pages need and the height its sidebar needs, and scrolls
    // inside the window both ways.
    QScrollArea* fit = window.fitArea();
    std::cerr << "view " << window.view()->width() << "x" << window.view()->height() << ", window " << window.width()
              << "x" << window.height() << "\n";
    EXPECT_EQ(window.view()->width(), MainView::minimumContent.width());
    EXPECT_EQ(window.view()->height(), window.view()->minimumSizeHint().height());
    EXPECT_GT(fit->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(fit->verticalScrollBar()->maximum(), 0);

    // Every control of the sidebar and the page comes into sight as Tab reaches it.
    QWidget* first = QApplication::focusWidget();
    if (!first) {
        window.view()->sidebar()->setFocus(Qt::TabFocusReason);
        first = QApplication::focusWidget();
    }
    ASSERT_TRUE(first);
    int stops = 0;
    for (QWidget* focused = first; stops < 100; ++stops) {
        QTest::keyClick(focused, Qt::Key_Tab);
        focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        if (focused == first) break;
        const QPoint centre = focused->rect().center();
        EXPECT_TRUE(focused->visibleRegion().contains(centre))
            << focused->metaObject()->className() << " " << focused->objectName().toStdString();
        const QPoint inWindow = focused->mapTo(fit->viewport(), centre);
        EXPECT_TRUE(fit->viewport()->rect().contains(inWindow)) << focused->metaObject()->className();
    }
    EXPECT_GT(stops, 5);
    EXPECT_LT(stops, 100) << "Tab came back to where it started";
}

TEST(SmallScreen, AStoredLargerWindowIsBroughtBackOntoTheScreen)
{
    if (!onTheSmallScreen()) GTEST_SKIP() << "runs on the 960 x 540 screen of shell_small_screen";
    test::ShellHarness h;
    UserDefaults::standard().setBoolean(OnboardingState::key, true);
    UserDefaults::standard().setNumber(WindowChrome::layoutVersionKey, WindowChrome::layoutVersion);
    {
        // Saved on a larger screen, partly beyond this one's right and bottom edges.
        QWidget large;
        large.setGeometry(400, 200, 1400, 900);
        UserDefaults::standard().setString(WindowChrome::geometryKey,
                                           QString::fromLatin1(large.saveGeometry().toBase64()));
    }
    MainWindow window(*h.model, *h.updater, false);
    open(window);
    const QRect frame = window.frameGeometry();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
}
