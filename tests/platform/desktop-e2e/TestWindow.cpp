// A Wayland window of a given app id for the front-application tests, where a terminal cannot
// open one (foot divides by the output's physical size, which KWin's virtual output leaves
// unknown):  desktop_e2e_window APP_ID
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

namespace {

class Window : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkCyan); }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    QGuiApplication::setDesktopFileName(QString::fromUtf8(argv[1]));
    QGuiApplication app(argc, argv);
    Window window;
    window.resize(320, 240);
    window.show();
    return app.exec();
}
