#include "ShellHarness.h"

#include "Brand.h"
#include "MenuBarPanel.h"
#include "TrayController.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace quorel;

TEST(TrayController, AClickTogglesThePanelAndTheMenuOffersOpenAndQuit)
{
    test::ShellHarness h;
    TrayController tray(*h.model);
    EXPECT_EQ(tray.icon(), nullptr);  // until a tray host is there
    tray.showIcon();
    ASSERT_TRUE(tray.icon());
    EXPECT_EQ(tray.icon()->toolTip(), "Quorel");
    EXPECT_FALSE(tray.icon()->icon().isNull());

    emit tray.icon()->activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(tray.popup());
    EXPECT_TRUE(tray.popup()->isVisible());
    EXPECT_TRUE(tray.popup()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(tray.panel()->width(), MenuBarPanel::panelWidth);
    emit tray.icon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(tray.popup()->isVisible());

    QStringList texts;
    for (QAction* action : tray.menu()->actions()) texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Open Quorel", "Quit"}));
    h.setLanguage(AppLanguage::portuguese);
    texts.clear();
    for (QAction* action : tray.menu()->actions()) texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Abrir o Quorel", "Sair"}));

    // Quit from the menu shuts processing down first and keeps the stored choice.
    h.start();
    ASSERT_TRUE(h.system().isActive());
    QSignalSpy quits(&tray, &TrayController::quitRequested);
    tray.menu()->actions().last()->trigger();
    EXPECT_FALSE(h.system().isActive());
    EXPECT_EQ(h.storedActive(), true);
    EXPECT_EQ(quits.count(), 1);

    // "Open Quorel" in the panel hides it and asks for the window.
    emit tray.icon()->activated(QSystemTrayIcon::Trigger);
    QSignalSpy opens(&tray, &TrayController::openRequested);
    emit tray.panel()->openRequested();
    EXPECT_EQ(opens.count(), 1);
    EXPECT_FALSE(tray.popup()->isVisible());
}

// A screen reader browses the panel: a named dialog among the application's windows (a
// Qt::Popup is left out of that list), closed by Escape or by activating another window.
TEST(TrayController, ThePanelIsANamedDialogAmongTheApplicationsWindows)
{
    test::ShellHarness h;
    TrayController tray(*h.model);
    tray.showIcon();
    tray.showPanel();
    QWidget* popup = tray.popup();
    ASSERT_TRUE(popup);
    EXPECT_NE(popup->windowType(), Qt::Popup);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(popup);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->role(), QAccessible::Dialog);
    EXPECT_EQ(window->text(QAccessible::Name), "Quorel panel");
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_TRUE(application);
    EXPECT_GE(application->indexOfChild(window), 0);
    h.setLanguage(AppLanguage::portuguese);
    EXPECT_EQ(window->text(QAccessible::Name), "Painel do Quorel");
    EXPECT_EQ(popup->windowTitle(), "Painel do Quorel");

    ASSERT_TRUE(QTest::qWaitForWindowActive(popup));
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());

    tray.showPanel();
    ASSERT_TRUE(QTest::qWaitForWindowActive(popup));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    for (int i = 0; i < 100 && popup->isVisible(); ++i) QTest::qWait(20);
    EXPECT_FALSE(popup->isVisible());
}

namespace {

// The runs of columns of `icon` that hold a bar: a light pixel (the bars are white to lavender
// and cyan, the plate a dark violet) in the middle half of the rows.
std::vector<std::pair<int, int>> barColumns(const QImage& icon)
{
    std::vector<std::pair<int, int>> runs;
    const int size = icon.width();
    bool inRun = false;
    for (int x = 1; x < size - 1; ++x) {
        bool light = false;
        for (int y = size / 4; y < size * 3 / 4; ++y) {
            const QRgb pixel = icon.pixel(x, y);
            light = light || (qAlpha(pixel) == 255 && qGray(pixel) >= 150);
        }
        if (light && !inRun) runs.push_back({x, x});
        if (light) runs.back().second = x;
        inRun = light;
    }
    return runs;
}

}  // namespace

// At 1x a panel asks for the icon at 12 to 24 pixels: there its five bars stand apart, each run of
// bar columns with a column of the plate between it and the next, and across the middle row every
// bar is far lighter than the plate beside it.
TEST(TrayController, TheSmallIconsKeepTheirFiveBarsApart)
{
    test::ShellHarness h;
    TrayController tray(*h.model);
    tray.showIcon();
    ASSERT_TRUE(tray.icon());
    const QIcon icon = tray.icon()->icon();
    // The sizes at 1x and 2x side by side, eight times enlarged, for people to look at.
    QImage sheet(8 * (12 + 16 + 22 + 24 + 24 + 32 + 44 + 48 + 8 * 4), 8 * 48, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(236, 236, 236));
    QPainter painter(&sheet);
    int x = 0;
    for (int side : {12, 16, 22, 24}) {
        SCOPED_TRACE(side);
        const QImage small = icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(small.size(), QSize(side, side));
        const auto runs = barColumns(small);
        EXPECT_EQ(runs.size(), 5u);
        const int middle = side / 2;
        for (size_t i = 1; i < runs.size(); ++i) {
            EXPECT_GE(runs[i].first - runs[i - 1].second, 2);
            for (int gap = runs[i - 1].second + 1; gap < runs[i].first; ++gap)
                for (int bar : {runs[i - 1].second, runs[i].first})
                    EXPECT_GE(qGray(small.pixel(bar, middle)) - qGray(small.pixel(gap, middle)), 120)
                        << "bar column " << bar << ", gap column " << gap;
        }
        for (qreal ratio : {1.0, 2.0}) {
            const QImage shown = icon.pixmap(QSize(side, side), ratio).toImage();
            painter.drawImage(QRect(x, 0, shown.width() * 8, shown.height() * 8), shown);
            x += shown.width() * 8 + 32;
        }
    }
    painter.end();
    EXPECT_TRUE(sheet.save(test::snapshotFolder() + "/tray-icon.png"));
}
