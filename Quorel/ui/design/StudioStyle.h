#pragma once

#include <QProxyStyle>

namespace quorel {

// The application's style: Fusion, with the one focus ring (FocusRing) in place of Fusion's
// faint focus rectangle on the controls Fusion draws (check boxes, text links and other push
// buttons, pop-up list buttons), shown only while the focus came from the keyboard. A check box without
// text keeps room for the ring around its box.
class StudioStyle : public QProxyStyle {
public:
    StudioStyle();

    // The gap between a text-less check box's box and its edge, where the ring goes.
    static constexpr int checkBoxRingMargin = 4;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};

}  // namespace quorel
