/*
 * Paints the icon separately at each size from proportions of that size, so no bitmap is scaled up
 * from another.
 */
#include "app/ui/shell/app_icon.h"

#include "app/ui/kit/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>

namespace cw::ui {

namespace {

QPixmap draw(int size) {
    QPixmap pixmap(size, size);
    // A new pixmap's pixels are uninitialised, and the badge leaves its corners unpainted.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QRectF badge(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
    p.setPen(Qt::NoPen);
    p.setBrush(icon_badge_colour());
    p.drawRoundedRect(badge, s * 0.2, s * 0.2);

    QPen ring(icon_mark_colour(), s * 0.12, Qt::SolidLine, Qt::RoundCap);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    // At size 100 the stroke covers radii 20 to 32; sweeping from 45 to 315 degrees leaves the
    // right quarter open.
    const QRectF arc(s * 0.24, s * 0.24, s * 0.52, s * 0.52);
    // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock.
    p.drawArc(arc, 45 * 16, 270 * 16);

    p.setPen(Qt::NoPen);
    p.setBrush(icon_mark_colour());
    const qreal dot = s * 0.12;
    p.drawEllipse(QPointF(s * 0.5, s * 0.5), dot / 2, dot / 2);
    return pixmap;
}

}  // namespace

// Needs an existing QGuiApplication, because QPixmap does.
QIcon app_icon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(draw(size));
    return icon;
}

}  // namespace cw::ui
