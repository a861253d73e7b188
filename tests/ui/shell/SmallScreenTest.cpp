// The main window on a screen smaller than its content (1920 x 1080 at 200 %: 960 x 540), run
// by the shell_small_screen test on an offscreen screen of that size (small-screen.json): the
// first size stays within the screen, the minimum leaves the user room, the pages fit its width
// (the view scrolls down only), Tab reaches every control into sight, and a size stored on a
// larger screen is brought back onto this one. Elsewhere (a screen large enough) the tests are
// skipped.

#include "ShellHarness.h"

#include "MainView.h"
#include "MainWindow.h"
#include "OnboardingState.h"
#include "Sidebar.h"
#include "WindowChrome.h"

#include <QApplication>
#include <QDataStream>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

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

TEST(SmallScreen, TheWindowFitsAndEveryPageFitsItsWidth)
{
    if (!onTheSmallScreen()) GTEST_SKIP() << "runs on the 960 x 540 screen of shell_small_screen";
    test::ShellHarness h;
    UserDefaults::standard().setBoolean(OnboardingState::key, true);
    MainWindow window(*h.model, *h.updater, false);
    open(window);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(available.contains(window.frameGeometry()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y();
    EXPECT_LE(window.minimumWidth(), available.width() / 2);
    EXPECT_LE(window.minimumHeight(), available.height() / 2);
    test::saveSnapshot(&window, "small-screen-boost");

    // Every page, in both languages, fits the window's width: nothing to scroll sideways to. The
    // view keeps the height its sidebar needs and scrolls down inside the window.
    QScrollArea* fit = window.fitArea();
    for (AppLanguage language : appLanguage::allCases) {
        h.setLanguage(language);
        for (MainTab tab : mainTab::allCases) {
            h.model->setTab(tab);
            QCoreApplication::processEvents();
            EXPECT_EQ(fit->horizontalScrollBar()->maximum(), 0) << int(tab);
        }
    }
    h.setLanguage(AppLanguage::english);
    h.model->setTab(MainTab::boost);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.view()->height(), window.view()->minimumSizeHint().height());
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
        // Saved as QWidget::saveGeometry writes it on a 1920 x 1080 screen at 100 %, partly beyond
        // this one's right and bottom edges (Qt's own restore refuses a screen this much smaller).
        QByteArray saved;
        QDataStream out(&saved, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_0);
        const QRect frame(399, 189, 1402, 851);
        const QRect client = frame.adjusted(1, 20, -1, -5);
        out << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << frame << client << qint32(0) << quint8(0) << quint8(0)
            << qint32(1920) << client;
        UserDefaults::standard().setString(WindowChrome::geometryKey, QString::fromLatin1(saved.toBase64()));
    }
    MainWindow window(*h.model, *h.updater, false);
    open(window);
    const QRect frame = window.frameGeometry();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
}
