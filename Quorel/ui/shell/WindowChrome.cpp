#include "WindowChrome.h"

#include "Studio.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDataStream>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdio>

namespace quorel {

namespace {

constexpr const char* chromeProperty = "quorelWindowChrome";

bool canPlaceWindows()
{
    // Wayland gives clients no say over where a window goes.
    return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

// The offscreen platform (window pictures, tests) stands in one nominal 800 x 600 screen unless
// it is given screens ("offscreen:configfile=..."): only a given screen limits the window.
bool screensAreReal()
{
    if (QGuiApplication::platformName() != QStringLiteral("offscreen")) return true;
    const QString configured = QStringLiteral("configfile=");
    return qEnvironmentVariable("QT_QPA_PLATFORM").contains(configured)
           || QCoreApplication::arguments().join(' ').contains(configured);
}

}  // namespace

WindowChrome::WindowChrome(QWidget* window)
    : QObject(window), window_(window), startMove_([](QWindow* handle) { return handle->startSystemMove(); })
{
}

WindowChrome* WindowChrome::attach(QWidget* window)
{
    return attach(window, QCoreApplication::arguments().contains(QStringLiteral("--log-stats")));
}

WindowChrome* WindowChrome::attach(QWidget* window, bool logStats)
{
    auto* chrome = new WindowChrome(window);
    window->setWindowTitle(QStringLiteral("Quorel"));
    QPalette p = window->palette();
    p.setColor(QPalette::Window, Studio::background());
    window->setPalette(p);
    window->setAutoFillBackground(true);
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    window->installEventFilter(chrome);
    // Quitting with the window still open saves too.
    connect(qApp, &QCoreApplication::aboutToQuit, chrome, &WindowChrome::saveGeometry);
    window->setProperty(chromeProperty, true);
    // A panel added or taken away, another resolution or scale change what fits.
    auto fit = [chrome] { chrome->fitToScreen(); };
    auto follow = [chrome, fit](QScreen* screen) {
        connect(screen, &QScreen::availableGeometryChanged, chrome, fit);
        connect(screen, &QScreen::geometryChanged, chrome, fit);
    };
    for (QScreen* screen : QGuiApplication::screens()) follow(screen);
    connect(qApp, &QGuiApplication::screenAdded, chrome, follow);
    // A monitor unplugged: once the window is on another screen.
    connect(qApp, &QGuiApplication::screenRemoved, chrome, [chrome, fit] { QTimer::singleShot(0, chrome, fit); });
    chrome->applyFirstLayoutOrRestore();
    if (logStats) {
        const QByteArray line = stateLine(window).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
    return chrome;
}

bool WindowChrome::isStyled(const QWidget* window) { return window && window->property(chromeProperty).toBool(); }

QSize WindowChrome::windowSize(const QWidget* window, QSize content)
{
    const auto* main = qobject_cast<const QMainWindow*>(window);
    const QWidget* menu = main ? main->menuWidget() : nullptr;
    const auto* bar = qobject_cast<const QMenuBar*>(menu);
    if (!menu || !menu->isVisibleTo(window) || (bar && bar->isNativeMenuBar())) return content;
    const int height = menu->heightForWidth(content.width());
    return content + QSize(0, height > 0 ? height : menu->sizeHint().height());
}

QString WindowChrome::stateLine(const QWidget* window)
{
    auto truth = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    const Qt::WindowFlags f = window->windowFlags();
    // The desktop draws the title bar: the title shows, the bar is opaque, content starts below it.
    const bool titleHidden = window->windowTitle().isEmpty() || f.testFlag(Qt::FramelessWindowHint);
    const bool transparent = false;
    const bool fullSize = f.testFlag(Qt::FramelessWindowHint);
    const bool decorated = !f.testFlag(Qt::FramelessWindowHint);
    const bool close = decorated && f.testFlag(Qt::WindowCloseButtonHint);
    const bool minimise = decorated && f.testFlag(Qt::WindowMinimizeButtonHint);
    const bool maximise = decorated && f.testFlag(Qt::WindowMaximizeButtonHint);
    const bool movable = window->property(chromeProperty).toBool();
    return QStringLiteral("window chrome: titleHidden=%1 transparent=%2 fullSize=%3 "
                          "buttonsVisible=[%4, %5, %6] movableByBackground=%7")
        .arg(truth(titleHidden), truth(transparent), truth(fullSize), truth(close), truth(minimise), truth(maximise),
             truth(movable));
}

int WindowChrome::storedLayoutVersion(const UserDefaults& store)
{
    const auto n = store.number(QString::fromLatin1(layoutVersionKey));
    if (!n || std::floor(*n) != *n || std::abs(*n) > 1e9) return 0;
    return int(*n);
}

std::optional<QByteArray> WindowChrome::storedGeometry(const UserDefaults& store)
{
    const auto text = store.string(QString::fromLatin1(geometryKey));
    if (!text || text->isEmpty()) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    return *decoded;
}

std::optional<WindowChrome::SavedGeometry> WindowChrome::readGeometry(const QByteArray& geometry)
{
    // QWidget::saveGeometry from version 3 on: magic number, version, frame, normal geometry,
    // screen, maximised, full screen, screen width, geometry.
    QDataStream stream(geometry);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    QRect normal;
    qint32 screen = 0;
    quint8 maximised = 0;
    quint8 fullScreen = 0;
    qint32 screenWidth = 0;
    QRect client;
    stream >> magic >> major >> minor >> frame >> normal >> screen >> maximised >> fullScreen >> screenWidth >> client;
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || major < 3 || maximised || fullScreen
        || !frame.contains(client))
        return std::nullopt;
    return SavedGeometry{frame, client};
}

bool WindowChrome::fitsAScreen(const QRect& frame)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(frame)) return true;
    return false;
}

QRect WindowChrome::fitFrame(const QRect& frame, const QRect& available)
{
    if (!available.isValid()) return frame;
    QRect fitted(frame.topLeft(), frame.size().boundedTo(available.size()));
    if (fitted.right() > available.right()) fitted.moveRight(available.right());
    if (fitted.bottom() > available.bottom()) fitted.moveBottom(available.bottom());
    if (fitted.left() < available.left()) fitted.moveLeft(available.left());
    if (fitted.top() < available.top()) fitted.moveTop(available.top());
    return fitted;
}

QSize WindowChrome::fitSize(QSize wanted, QSize frameExtra, const QRect& available)
{
    if (!available.isValid()) return wanted;
    return wanted.boundedTo((available.size() - frameExtra).expandedTo(QSize(1, 1)));
}

void WindowChrome::setWantedMinimum(QSize minimum)
{
    wantedMinimum_ = minimum;
    updateMinimum();
}

QMargins WindowChrome::frameMargins() const
{
    const QRect frame = window_->frameGeometry();
    const QRect client = window_->geometry();
    const QMargins current(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    return current.isNull() ? savedMargins_ : current;
}

QSize WindowChrome::frameExtra() const
{
    const QMargins m = frameMargins();
    return {m.left() + m.right(), m.top() + m.bottom()};
}

QRect WindowChrome::frame() const { return window_->geometry().marginsAdded(frameMargins()); }

QRect WindowChrome::availableArea() const
{
    if (!screensAreReal()) return {};
    QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void WindowChrome::updateMinimum()
{
    if (!wantedMinimum_.isValid()) return;
    const QRect available = availableArea();
    QSize minimum = fitSize(wantedMinimum_, frameExtra(), available);
    if (available.isValid()) minimum = minimum.boundedTo(available.size() / 2);
    if (window_->minimumSize() != minimum) window_->setMinimumSize(minimum);
}

void WindowChrome::fitToScreen(bool place)
{
    updateMinimum();
    if (window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    const QSize extra = frameExtra();
    const QRect available = availableArea();
    const QRect frame = this->frame();
    const QRect fitted = canPlaceWindows()
                             ? fitFrame(frame, available)
                             : QRect(frame.topLeft(), fitSize(frame.size() - extra, extra, available) + extra);
    if (fitted.size() != frame.size()) window_->resize(fitted.size() - extra);
    if (!place && fitsAScreen(frame)) return;
    // move() places the frame, where the desktop has not framed the window yet too.
    if (canPlaceWindows() && (fitted.topLeft() != frame.topLeft() || frame != window_->frameGeometry()))
        window_->move(fitted.topLeft());
}

void WindowChrome::applyFirstLayoutOrRestore()
{
    UserDefaults store = UserDefaults::standard();
    if (storedLayoutVersion(store) < layoutVersion) {
        store.setNumber(QString::fromLatin1(layoutVersionKey), layoutVersion);
        firstLayout_ = true;
        QPointer<WindowChrome> chrome = this;
        // After the current pass, as the window gets its first layout.
        QTimer::singleShot(0, window_, [chrome] {
            if (!chrome) return;
            QWidget* window = chrome->window_;
            const QRect available = chrome->availableArea();
            window->resize(fitSize(windowSize(window, firstSize), chrome->frameExtra(), available));
            chrome->fitPending_ = true;
            if (!canPlaceWindows()) return;
            QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
            if (!screen) return;
            QRect frame(QPoint(0, 0), window->frameGeometry().size());
            frame.moveCenter(screen->availableGeometry().center());
            window->move(fitFrame(frame, available).topLeft());
        });
        return;
    }
    const auto geometry = storedGeometry(store);
    const auto saved = geometry ? readGeometry(*geometry) : std::nullopt;
    if (saved)
        savedMargins_ =
            QMargins(saved->client.left() - saved->frame.left(), saved->client.top() - saved->frame.top(),
                     saved->frame.right() - saved->client.right(), saved->frame.bottom() - saved->client.bottom());
    // Qt refuses a geometry larger than the screen: its size and place are taken and fitted here.
    if (geometry && !window_->restoreGeometry(*geometry) && saved) window_->setGeometry(saved->client);
    fitPending_ = true;
    if (!fitsAScreen(frame()) && canPlaceWindows()) {
        if (QScreen* primary = QGuiApplication::primaryScreen()) {
            QRect frame = this->frame();
            frame.setSize(frame.size().boundedTo(primary->availableGeometry().size()));
            frame.moveCenter(primary->availableGeometry().center());
            window_->resize(frame.size() - frameExtra());
            window_->move(frame.topLeft());
        }
    }
    // Another monitor or another scale since: what still shows is brought wholly onto the screen.
    fitToScreen();
}

void WindowChrome::saveGeometry()
{
    UserDefaults::standard().setString(QString::fromLatin1(geometryKey),
                                       QString::fromLatin1(window_->saveGeometry().toBase64()));
}

bool WindowChrome::backgroundMouse(QEvent* event)
{
    // Presses that no child took reach the window itself: the background moves the window, but
    // only once the pointer has been dragged with the button held. Asking the desktop for the
    // move on the press itself leaves the window stuck to the pointer after a quick click: the
    // window manager takes the pointer after the button is already up and waits for the next
    // click.
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->globalPosition().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton) return false;
        pressedAt_ = at;
        return true;  // the moves that follow come here too
    case QEvent::MouseMove:
        if (!pressedAt_) return false;
        if (!(mouse->buttons() & Qt::LeftButton)) {
            pressedAt_.reset();  // the release went elsewhere
            return false;
        }
        if ((at - *pressedAt_).manhattanLength() < QApplication::startDragDistance()) return true;
        pressedAt_.reset();
        if (QWindow* handle = window_->windowHandle()) startMove_(handle);
        return true;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::LeftButton) pressedAt_.reset();
        return false;
    default: return false;
    }
}

bool WindowChrome::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_) return false;
    switch (event->type()) {
    case QEvent::Close: saveGeometry(); break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: return backgroundMouse(event);
    case QEvent::WindowDeactivate:
    case QEvent::Hide: pressedAt_.reset(); break;
    case QEvent::ScreenChangeInternal:
        // Dragged onto another screen: made no larger than it, but left where the user puts it.
        fitToScreen(false);
        break;
    case QEvent::Show: updateMinimum(); [[fallthrough]];
    case QEvent::Move:
    case QEvent::Resize:
        // The desktop's frame is known once it has framed the window (at once or a little after
        // it shows): what was fitted without it is fitted again, once.
        if (fitPending_ && window_->isVisible() && window_->frameGeometry() != window_->geometry()) {
            fitPending_ = false;
            QPointer<WindowChrome> chrome = this;
            QTimer::singleShot(0, this, [chrome] {
                if (chrome) chrome->fitToScreen();
            });
        }
        break;
    default: break;
    }
    return false;
}

}  // namespace quorel
