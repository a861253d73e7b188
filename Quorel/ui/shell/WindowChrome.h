#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QWidget;
class QWindow;

namespace quorel {

class UserDefaults;

// Styles a top-level window the way the interface wants it, while the desktop keeps drawing
// the title bar and buttons: title "Quorel", Studio background, close/minimise/maximise hints,
// dragging by the background (QWindow::startSystemMove once the pointer has moved past the
// drag distance with the button held: a quick click or a tap never starts a move), the
// first-layout rule (content of 1120 x 640, a menu bar not counted; centred where the platform
// lets us place windows, once per layout version), and the window geometry saved under
// "Quorel.WindowGeometry" on close (and on quit) and restored at the next start.
// The window's frame (the desktop's title bar and borders included) always fits the available
// area (panels taken off) of the screen it is on: the first size and a restored size and place
// are brought within it at every start, before the desktop has framed the window with the frame
// it had when the geometry was saved, again once the frame is known, and whenever the window
// goes to another screen or its screen changes (a monitor unplugged, a new scale, a panel). The
// minimum is the content's, at most half that area, so the user can always make the window
// smaller (the content then scrolls). Lives as a child of the window.
class WindowChrome : public QObject {
    Q_OBJECT

public:
    static constexpr int layoutVersion = 3;
    static constexpr const char* layoutVersionKey = "Corvanta.WindowLayout.version";
    static constexpr const char* geometryKey = "Quorel.WindowGeometry";
    static constexpr QSize firstSize{1120, 640};

    // Applies the chrome to `window` (a top-level widget) before it is shown. With `logStats`
    // the state line is printed to standard output at once.
    static WindowChrome* attach(QWidget* window, bool logStats);
    // The same, reading "--log-stats" from the application's arguments.
    static WindowChrome* attach(QWidget* window);

    // Whether `window` is one the chrome styles: the application's main window.
    static bool isStyled(const QWidget* window);
    // The window size that gives `content` to the window's content: a main window's menu bar
    // (drawn inside the window) comes on top.
    static QSize windowSize(const QWidget* window, QSize content);

    // "window chrome: titleHidden=... movableByBackground=..." for the window as it is.
    static QString stateLine(const QWidget* window);

    // The stored layout version (a missing or unreadable value counts as 0).
    static int storedLayoutVersion(const UserDefaults& store);
    // The stored geometry, if present and readable.
    static std::optional<QByteArray> storedGeometry(const UserDefaults& store);
    // The window's frame and client area in `geometry` (QWidget::saveGeometry, version 3 or
    // later); nothing when unreadable or saved maximised or full screen.
    struct SavedGeometry {
        QRect frame;
        QRect client;
    };
    static std::optional<SavedGeometry> readGeometry(const QByteArray& geometry);
    // Whether `frame` lies on some current screen (intersects its available area).
    static bool fitsAScreen(const QRect& frame);
    // `frame` made no larger than `available` and moved (as little as it takes) into it.
    static QRect fitFrame(const QRect& frame, const QRect& available);
    // A window size whose frame (the size plus `frameExtra`, the desktop's title bar and
    // borders) fits within `available`: `wanted` where it fits.
    static QSize fitSize(QSize wanted, QSize frameExtra, const QRect& available);

    // The smallest window size the content wants; the window's minimum is this, bounded by half
    // its screen's available area.
    void setWantedMinimum(QSize minimum);
    // Starts the window's move by the background; QWindow::startSystemMove unless replaced.
    using MoveStarter = std::function<bool(QWindow*)>;
    void setMoveStarter(MoveStarter starter) { startMove_ = std::move(starter); }

    // Saves the window's geometry now (also done on close and when the application quits).
    void saveGeometry();
    bool firstLayoutScheduled() const { return firstLayout_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowChrome(QWidget* window);
    void applyFirstLayoutOrRestore();
    // Brings the window's frame within its screen's available area (not while maximised or
    // full screen); without `place` only its size, unless no screen shows it. Where the platform
    // places windows itself, only the size.
    void fitToScreen(bool place = true);
    void updateMinimum();
    // The frame the desktop draws around the window; until it has framed it, the one it drew
    // when the restored geometry was saved.
    QMargins frameMargins() const;
    QSize frameExtra() const;
    QRect frame() const;
    QRect availableArea() const;
    bool backgroundMouse(QEvent* event);

    QWidget* window_;
    bool firstLayout_ = false;
    // A fit still to make once the desktop has framed the window.
    bool fitPending_ = false;
    QSize wantedMinimum_;
    QMargins savedMargins_;
    MoveStarter startMove_;
    std::optional<QPoint> pressedAt_;  // where the left button went down on the background
};

}  // namespace quorel
