// The main window under a window manager that frames it with a title bar (openbox) on a private
// 1366 x 768 X server at 125 % (QT_SCALE_FACTOR, 1093 x 614 logical): the quorel binary starts
// with a size stored on a 1920 x 1080 screen at 100 %, then five times in a row with what it
// stored itself on quitting (SIGTERM, as at logout, stores it as Ctrl+Q does); each time the
// frame, title bar and borders included, comes to lie within the screen. Skipped without
// openbox.

#include "ShellHarness.h"

#include "XvfbServer.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

// Xlib's macros (None, Bool, Status) clash with GoogleTest's and Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Bool
#undef None
#undef Status

using quorel::test::waitUntil;

namespace {

class FramedWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("openbox").isEmpty()) GTEST_SKIP() << "openbox is not installed";
        ASSERT_TRUE(xvfb.isRunning()) << xvfb.error().toStdString();
        display = XOpenDisplay(xvfb.display().toLocal8Bit().constData());
        ASSERT_TRUE(display);
        previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", xvfb.display());
        windowManager.setProcessEnvironment(env);
        windowManager.start("openbox", {});
        ASSERT_TRUE(windowManager.waitForStarted());
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        ASSERT_TRUE(waitUntil([&] { return !property(DefaultRootWindow(display), check, XA_WINDOW).empty(); }, 10000));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_SCALE_FACTOR", "1.25");
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorel-test/bus");
        env.insert("PULSE_SERVER", "unix:/nonexistent/quorel-test/native");
        env.insert("PIPEWIRE_REMOTE", "/nonexistent/quorel-test/pipewire-0");
        env.remove("XDG_CURRENT_DESKTOP");
    }

    void TearDown() override
    {
        if (windowManager.state() != QProcess::NotRunning) {
            windowManager.terminate();
            if (!windowManager.waitForFinished(5000)) windowManager.kill();
            windowManager.waitForFinished();
        }
        if (display) XCloseDisplay(display);
        XSetErrorHandler(previousHandler);
    }

    std::vector<long> property(Window window, Atom name, Atom type)
    {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty(display, window, name, 0, 64, False, type, &actual, &format, &count, &after, &data)
                == Success
            && data && format == 32) {
            const auto* longs = reinterpret_cast<const long*>(data);
            values.assign(longs, longs + count);
        }
        if (data) XFree(data);
        return values;
    }

    // The frame of the main window, from its place, its size and the frame extents the window
    // manager sets; empty until it is framed.
    QRect frame()
    {
        XSync(display, False);
        const Atom clients = XInternAtom(display, "_NET_CLIENT_LIST", False);
        const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
        for (long client : property(DefaultRootWindow(display), clients, XA_WINDOW)) {
            XWindowAttributes attributes;
            const std::vector<long> e = property(Window(client), extents, XA_CARDINAL);
            if (e.size() != 4 || !XGetWindowAttributes(display, Window(client), &attributes)
                || attributes.map_state != IsViewable || attributes.width < 600)
                continue;
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(display, Window(client), DefaultRootWindow(display), 0, 0, &x, &y, &child);
            return QRect(int(x - e[0]), int(y - e[2]), int(attributes.width + e[0] + e[1]),
                         int(attributes.height + e[2] + e[3]));
        }
        return {};
    }

    quorel::test::XvfbServer xvfb{"1366x768x24"};
    Display* display = nullptr;
    XErrorHandler previousHandler = nullptr;
    QProcess windowManager;
    QProcessEnvironment env;
    QTemporaryDir home;
};

}  // namespace

TEST_F(FramedWindow, EveryStartFitsTheFrameOnTheScreenAfterALargerOne)
{
    QDir().mkpath(home.path() + "/config/Quorel");
    {
        // As QWidget::saveGeometry writes it on a 1920 x 1080 screen at 100 %, framed by openbox.
        QByteArray saved;
        QDataStream out(&saved, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_0);
        const QRect frame(399, 189, 1122, 686);
        const QRect client = frame.adjusted(1, 20, -1, -5);
        out << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << frame << client << qint32(0) << quint8(0) << quint8(0)
            << qint32(1920) << client;
        QFile conf(home.path() + "/config/Quorel/Quorel.conf");
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[General]\nCorvanta.Onboarding.v1=true\nCorvanta.WindowLayout.version=3\nQuorel.WindowGeometry="
                   + saved.toBase64() + "\n");
    }
    const QRect screen(0, 0, 1366, 768);
    for (int start = 0; start < 6; ++start) {
        SCOPED_TRACE(start);
        QProcess quorel;
        quorel.setProcessEnvironment(env);
        quorel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        quorel.start(QUOREL_BINARY, {"--preview"});
        ASSERT_TRUE(quorel.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return frame().isValid(); }, 30000)) << "the window was not framed";
        // Fitted once the frame is known, within moments of the window showing.
        EXPECT_TRUE(waitUntil([&] { return screen.contains(frame()); }, 3000))
            << frame().x() << "," << frame().y() << " " << frame().width() << "x" << frame().height();
        ::kill(pid_t(quorel.processId()), SIGTERM);
        ASSERT_TRUE(quorel.waitForFinished(20000));
    }
}
