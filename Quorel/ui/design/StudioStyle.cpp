#include "StudioStyle.h"

#include "FocusRing.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QStyleFactory>
#include <QStyleOption>

namespace quorel {

namespace {

bool textless(const QStyleOption* option)
{
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    return button && button->text.isEmpty() && button->icon.isNull();
}

// The corner of the ring on each kind of control Fusion draws.
qreal ringRadius(const QWidget& widget) { return qobject_cast<const QComboBox*>(&widget) ? 5 : 6; }

}  // namespace

StudioStyle::StudioStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void StudioStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const
{
    // The focused control itself (not a row of a list inside it) gets the ring along its edge.
    if (element == PE_FrameFocusRect && widget && widget->hasFocus()) {
        if (qobject_cast<const QAbstractButton*>(widget)) {
            FocusRing::drawIfFocused(*painter, *widget, ringRadius(*widget));
            return;
        }
        if (qobject_cast<const QComboBox*>(widget)) return;  // its ring comes with the whole control
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void StudioStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    if (element == CE_CheckBox && textless(option)) {
        // Fusion places the box at the left edge; ours sits in the middle of the ring's room.
        QStyleOptionButton box = *qstyleoption_cast<const QStyleOptionButton*>(option);
        box.rect = subElementRect(SE_CheckBoxIndicator, option, widget);
        drawPrimitive(PE_IndicatorCheckBox, &box, painter, widget);
        if (widget) FocusRing::drawIfFocused(*painter, *widget, ringRadius(*widget));
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void StudioStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const
{
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    // Fusion marks a focused pop-up list button only by a faint outline.
    if (control == CC_ComboBox && widget && qobject_cast<const QComboBox*>(widget))
        FocusRing::drawIfFocused(*painter, *widget, ringRadius(*widget));
}

QRect StudioStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    if (element == SE_CheckBoxIndicator && textless(option)) {
        // The box in the middle, the ring's room around it.
        const QRect box = QProxyStyle::subElementRect(element, option, widget);
        QRect centred(QPoint(0, 0), box.size());
        centred.moveCenter(option->rect.center());
        return centred;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QSize StudioStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                    const QWidget* widget) const
{
    QSize hint = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_CheckBox && textless(option))
        hint = QSize(pixelMetric(PM_IndicatorWidth, option, widget), pixelMetric(PM_IndicatorHeight, option, widget))
               + QSize(2 * checkBoxRingMargin, 2 * checkBoxRingMargin);
    return hint;
}

}  // namespace quorel
