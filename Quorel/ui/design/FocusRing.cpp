/*
 * Decides when the keyboard focus ring appears and paints it. An application-wide event filter,
 * installed at QCoreApplication startup, writes a dynamic property on each widget as it takes the
 * focus. The property is true for Tab, Backtab, shortcut and other reasons, false for a mouse
 * click, and left alone for any other reason. showsRing and drawIfFocused require both that
 * property and hasFocus; markFromKeyboard sets the property by hand and repaints. draw strokes the
 * accent ring inside the bounds with a thin background-coloured line just inside it.
 */
#include "FocusRing.h"

#include "Studio.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>

namespace quorel {

namespace {

constexpr const char* keyboardFocusProperty = "quorelKeyboardFocus";

// Notes on every widget how it last took the focus. A window that becomes active again, or a
// menu that closes, gives the focus back as it was: those leave the note alone.
class FocusReasonTracker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
            case Qt::OtherFocusReason: watched->setProperty(keyboardFocusProperty, true); break;
            case Qt::MouseFocusReason: watched->setProperty(keyboardFocusProperty, false); break;
            default: break;
            }
        }
        // Returning false lets every event continue to its target; the filter only observes.
        return false;
    }
};

void installFocusReasonTracker()
{
    // The filter is parented to the application object, which owns it and deletes it when the
    // application ends.
    QCoreApplication::instance()->installEventFilter(new FocusReasonTracker(QCoreApplication::instance()));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installFocusReasonTracker)

QColor FocusRing::colour() { return Studio::violet(); }

void FocusRing::draw(QPainter& painter, const QRectF& bounds, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Full opacity keeps the ring at full strength even when the caller paints a dimmed control.
    painter.setOpacity(1.0);
    painter.setBrush(Qt::NoBrush);
    const qreal half = width / 2;
    const QRectF ring = bounds.adjusted(half, half, -half, -half);
    painter.setPen(QPen(colour(), width));
    painter.drawRoundedRect(ring, std::max<qreal>(0, radius - half), std::max<qreal>(0, radius - half));
    // For a width of 2 the ring covers 0 to 2 inside the bounds. The 1-pixel line centred at 2.5
    // covers the next pixel, 2 to 3, with no overlap.
    const QRectF gap = bounds.adjusted(width + 0.5, width + 0.5, -width - 0.5, -width - 0.5);
    painter.setPen(QPen(Studio::withOpacity(Studio::background(), 0.85), 1));
    painter.drawRoundedRect(gap, std::max<qreal>(0, radius - width - 0.5), std::max<qreal>(0, radius - width - 0.5));
    painter.restore();
}

bool FocusRing::showsRing(const QWidget& widget)
{
    return widget.hasFocus() && widget.property(keyboardFocusProperty).toBool();
}

void FocusRing::markFromKeyboard(QWidget& widget)
{
    widget.setProperty(keyboardFocusProperty, true);
    widget.update();
}

void FocusRing::drawIfFocused(QPainter& painter, const QWidget& widget, qreal radius)
{
    if (showsRing(widget)) draw(painter, QRectF(widget.rect()), radius);
}

}  // namespace quorel
