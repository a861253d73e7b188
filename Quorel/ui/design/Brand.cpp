/*
 * Draws the application's artwork with QPainter in three forms. The first is a flat five-bar mark,
 * returned as a template image. The second is the bundled icon resource, loaded once and scaled.
 * The third is the mark on a violet gradient plate. plateGeometry supplies the shared proportions
 * for both plate renderers. drawPlateMark builds bars, bar shadow, plate and overall shadow as
 * offscreen layers at the target's pixel density, then composites them. renderColourIcon centres
 * that drawing in a square image. renderGridIcon redraws the same proportions snapped to whole
 * pixels for small sizes, without rims or shadows.
 */
#include "Brand.h"

#include "ImageEffects.h"
#include "Studio.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace quorel {

const std::optional<QImage>& Brand::source()
{
    // The function-local static runs the loader only on the first call. A missing or unreadable
    // resource gives nullopt, and every later call returns that same result.
    static const std::optional<QImage> image = []() -> std::optional<QImage> {
        QImage loaded(QString::fromLatin1(iconResource));
        if (loaded.isNull()) return std::nullopt;
        return loaded;
    }();
    return image;
}

std::array<QRectF, 5> Brand::markBars(qreal s, const QRectF& rect)
{
    const qreal w = 0.135 * s;
    const qreal g = 0.06 * s;
    // The bar row is centred on rect. For s = 100: width 13.5, gap 6, total row 91.5, so the first
    // bar starts 45.75 left of centre.
    const qreal t = 5 * w + 4 * g;
    qreal x = rect.center().x() - t / 2;
    std::array<QRectF, 5> bars;
    for (size_t i = 0; i < bars.size(); ++i) {
        // A bar is never shorter than it is wide, so its fully rounded ends stay a circle at small
        // sizes. At s = 100 the first bar is 0.38 × 0.78 × 100 = 29.64 tall.
        const qreal h = std::max(barHeights[i] * 0.78 * s, w);
        bars[i] = QRectF(x, rect.center().y() - h / 2, w, h);
        x += w + g;
    }
    return bars;
}

void Brand::drawMark(QPainter& painter, qreal s, const QRectF& rect, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (const QRectF& bar : markBars(s, rect)) {
        const qreal r = bar.width() / 2;
        painter.drawRoundedRect(bar, r, r);
    }
    painter.restore();
}

QImage Brand::templateImage(qreal s, qreal devicePixelRatio)
{
    // Rounds the logical size to device pixels, with a minimum of 1. For s = 16 at ratio 2 this
    // gives a 32-pixel image.
    const int px = std::max(1, int(std::lround(s * devicePixelRatio)));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    image.setText(QStringLiteral("Description"), QStringLiteral("Quorel"));
    QPainter painter(&image);
    drawMark(painter, s, QRectF(0, 0, s, s), Qt::black);
    return image;
}

std::optional<QPixmap> Brand::image(qreal s, qreal devicePixelRatio)
{
    const auto& src = source();
    if (!src) return std::nullopt;
    const int px = std::max(1, int(std::lround(s * devicePixelRatio)));
    // The square target ignores the aspect ratio, so a non-square resource is stretched to fit.
    QPixmap pixmap = QPixmap::fromImage(src->scaled(px, px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

Brand::PlateGeometry Brand::plateGeometry(qreal s)
{
    PlateGeometry g{};
    g.cornerRadius = 0.24 * s;
    g.glowRadius = 0.95 * s;
    g.barWidth = 0.092 * s;
    g.barSpacing = 0.045 * s;
    // At s = 80 the row is 5 × 7.36 + 4 × 3.6 = 51.2 wide, and the tallest bar is 0.52 × 80 =
    // 41.6.
    g.rowWidth = 5 * g.barWidth + 4 * g.barSpacing;
    g.barShadowRadius = 0.055 * s;
    qreal x = s / 2 - g.rowWidth / 2;
    for (size_t i = 0; i < 5; ++i) {
        g.barHeight[i] = 0.52 * s * barHeights[i];
        g.bars[i] = QRectF(x, s / 2 - g.barHeight[i] / 2, g.barWidth, g.barHeight[i]);
        x += g.barWidth + g.barSpacing;
    }
    return g;
}

namespace {

QPainterPath rounded(const QRectF& r, qreal radius)
{
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

// A 1-unit-wide outline drawn wholly inside the rounded rectangle.
void innerOutline(QPainter& painter, const QRectF& r, qreal radius, qreal width, const QBrush& brush)
{
    // A pen straddles its path, so insetting by half the width keeps the whole stroke inside r.
    // The radius shrinks by the same amount, but not below zero.
    const qreal h = width / 2;
    painter.setPen(QPen(brush, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(r.adjusted(h, h, -h, -h), std::max<qreal>(radius - h, 0), std::max<qreal>(radius - h, 0));
}

// Paints the plate and, with `rims`, its light outlines (never the shadows) into a square of side
// s at the origin.
void paintPlate(QPainter& painter, qreal s, bool rims = true)
{
    const QRectF square(0, 0, s, s);
    const auto g = Brand::plateGeometry(s);
    const QPainterPath plate = rounded(square, g.cornerRadius);

    QLinearGradient base(square.topLeft(), square.bottomRight());
    base.setColorAt(0, Studio::rgb(0.39, 0.22, 0.74));
    base.setColorAt(0.5, Studio::rgb(0.16, 0.08, 0.35));
    base.setColorAt(1, Studio::rgb(0.09, 0.05, 0.22));
    painter.fillPath(plate, base);

    QRadialGradient glow(square.topLeft(), g.glowRadius);
    glow.setColorAt(0, Studio::withOpacity(Studio::violet(), 0.5));
    glow.setColorAt(1, Studio::withOpacity(Studio::violet(), 0.0));
    painter.fillPath(plate, glow);
    // Without rims only the base gradient and the glow from the top-left corner are painted.
    if (!rims) return;

    QLinearGradient rim(square.topLeft(), square.bottomRight());
    rim.setColorAt(0, Studio::rgb(1, 1, 1, 0.7));
    rim.setColorAt(0.5, Studio::withOpacity(Studio::violet(), 0.2));
    rim.setColorAt(1, Studio::withOpacity(Studio::violet(), 0.65));
    innerOutline(painter, square, g.cornerRadius, 1, rim);

    // A faint hairline is drawn 2 units inside the outer rim, following a correspondingly smaller
    // corner radius.
    innerOutline(painter, square.adjusted(2, 2, -2, -2), g.cornerRadius - 2, 0.5, Studio::rgb(1, 1, 1, 0.08));
}

void paintBars(QPainter& painter, qreal s)
{
    const auto g = Brand::plateGeometry(s);
    for (size_t i = 0; i < 5; ++i) {
        const QRectF bar = g.bars[i];
        const qreal r = bar.width() / 2;
        QLinearGradient fill(bar.topLeft(), bar.bottomRight());
        fill.setColorAt(0, Qt::white);
        // The last bar ends in cyan and the other four end in lavender; each gradient runs
        // diagonally across its bar.
        fill.setColorAt(1, i == 4 ? Studio::cyan() : Studio::rgb(0.79, 0.70, 1.0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(bar, r, r);
        innerOutline(painter, bar, r, 0.5, Studio::rgb(1, 1, 1, 0.5));
    }
}

}  // namespace

void Brand::drawPlateMark(QPainter& painter, const QRectF& rect)
{
    const qreal s = std::min(rect.width(), rect.height());
    if (s <= 0) return;
    // Pixels per logical unit on the target, so the layers are made at the final resolution.
    const QTransform t = painter.worldTransform();
    const qreal deviceRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The horizontal scale of the world transform times the device ratio gives pixels per unit. It
    // never falls below 1, so a scaled-down target gets layers at least one pixel per unit that
    // are smoothed down when drawn.
    const qreal scale = std::max<qreal>(1.0, std::hypot(t.m11(), t.m12())) * deviceRatio;

    // The margin leaves room for the blurred shadows around the plate. For s = 80 it is ceil(8 +
    // 13.2) = 22, and at scale 2 each layer is ceil(124 × 2) = 248 pixels wide.
    const qreal margin = std::ceil(8 + 3 * 0.055 * s);  // room for both shadows
    const int px = int(std::ceil((s + 2 * margin) * scale));
    auto layer = [&](auto paint) {
        QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(margin, margin);
        paint(p);
        return image;
    };

    const QImage bars = layer([&](QPainter& p) { paintBars(p, s); });
    const QImage barShadow =
        ImageEffects::shadow(bars, Studio::withOpacity(Studio::violet(), 0.55), 0.055 * s * scale, QPointF(0, 0));
    // The bar shadow is composited under the bars on top of the plate before the whole mark casts
    // its own shadow. This order keeps the bar glow inside the plate's layer.
    QImage mark = layer([&](QPainter& p) { paintPlate(p, s); });
    {
        QPainter p(&mark);
        p.drawImage(0, 0, barShadow);
        p.drawImage(0, 0, bars);
    }
    const QImage markShadow =
        ImageEffects::shadow(mark, Studio::withOpacity(Studio::violet(), 0.14), 6 * scale, QPointF(0, 2 * scale));
    // The layer images include the margin, so the target grows by the margin on every side around
    // the centred square.
    const QRectF target(rect.center().x() - s / 2 - margin, rect.center().y() - s / 2 - margin, s + 2 * margin,
                        s + 2 * margin);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, markShadow);
    painter.drawImage(target, mark);
    painter.restore();
}

QImage Brand::renderColourIcon(int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The plate takes 84 % of the square; the rest leaves room for its shadow.
    const qreal s = pixels * 0.84;
    painter.translate(pixels / 2.0, pixels / 2.0);
    // The drawing uses an 80-unit square. The rect's top at -41 lifts it one unit above the
    // centre, giving the downward 2-unit shadow room below. For 64 pixels, s = 53.76 and the scale
    // is 0.672.
    painter.scale(s / 80.0, s / 80.0);
    drawPlateMark(painter, QRectF(-40, -41, 80, 80));
    painter.end();
    return image;
}

namespace {

// The colour icon's plate and bars on the pixel grid of a square of `pixels`: the plate mark's
// proportions rounded to whole pixels, at least one wide and one apart.
struct GridIcon {
    QRect plate;
    std::array<QRect, 5> bars;

    explicit GridIcon(int pixels)
    {
        // Under 16 pixels the plate takes the whole square, so the bars keep a column of plate
        // on either side.
        const int margin = pixels < 16 ? 0 : int(std::lround(0.05 * pixels));
        const int side = pixels - 2 * margin;
        plate = QRect(margin, margin, side, side);
        const auto g = Brand::plateGeometry(side);
        const int width = std::max(1, int(std::lround(g.barWidth)));
        const int gap = std::max(1, int(std::lround(g.barSpacing)));
        int x = margin + (side - (5 * width + 4 * gap)) / 2;
        for (size_t i = 0; i < bars.size(); ++i) {
            // For 12 pixels the margin is 0, bars are 1 wide and 1 apart, and the row of 9 starts
            // at x = 1. The first bar's height rounds 2.37 down to 2.
            const int height = std::max(width, int(std::lround(g.barHeight[i])));
            bars[i] = QRect(x, margin + (side - height) / 2, width, height);
            x += width + gap;
        }
    }
};

}  // namespace

QImage Brand::renderGridIcon(int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const GridIcon icon(pixels);
    QPainter painter(&image);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(icon.plate.topLeft());
    // Without the light rim: a pixel wide, it would read as one more bar beside the first.
    paintPlate(painter, icon.plate.width(), false);
    painter.restore();
    // The bars fill whole pixels: no edge blends into the gaps.
    painter.setPen(Qt::NoPen);
    for (size_t i = 0; i < icon.bars.size(); ++i) {
        const QRect& bar = icon.bars[i];
        // A QRect's bottom is its last pixel row, so the extra pixel makes the gradient span the
        // bar's full height.
        QLinearGradient fill(bar.topLeft(), bar.bottomLeft() + QPoint(0, 1));
        fill.setColorAt(0, Qt::white);
        fill.setColorAt(1, i == 4 ? Studio::cyan() : Studio::rgb(0.79, 0.70, 1.0));
        painter.fillRect(bar, fill);
    }
    painter.end();
    return image;
}

}  // namespace quorel
