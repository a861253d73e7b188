#include "MainWindow.h"

#include "AppMenus.h"
#include "MainView.h"
#include "Studio.h"
#include "WindowChrome.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QScrollArea>

namespace quorel {

MainWindow::MainWindow(BoostModel& model, UpdateChecker& updater, bool logStats, QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quorel"));
    setObjectName(QStringLiteral("main"));
    // On a screen smaller than the content (a scaled laptop screen) the window stays within the
    // screen and the whole view scrolls both ways, so that every control stays reachable; where
    // the window is large enough no scroll bar shows.
    fitArea_ = new QScrollArea(this);
    fitArea_->setFrameShape(QFrame::NoFrame);
    fitArea_->setFocusPolicy(Qt::NoFocus);
    fitArea_->setWidgetResizable(true);
    fitArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fitArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_ = new MainView(model, updater, fitArea_);
    fitArea_->setWidget(view_);
    setCentralWidget(fitArea_);
    menus_ = new AppMenus(model, updater, menuBar(), this);
    connect(menus_, &AppMenus::quitRequested, this, &MainWindow::quitRequested);
    resize(WindowChrome::windowSize(this, WindowChrome::firstSize));
    WindowChrome* chrome = WindowChrome::attach(this, logStats);
    chrome->setWantedMinimum(WindowChrome::windowSize(this, MainView::minimumContent));
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    emit shown();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (keepRunning_ && keepRunning_()) return;  // hidden; the tray icon brings it back
    emit quitRequested();
}

}  // namespace quorel
