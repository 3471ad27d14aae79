#include "app/ui/app_icon.h"

#include "hud/hud_glyphs.h"

#include <QPainter>
#include <QPixmap>

namespace kestran {

namespace {

QPixmap drawn(int side, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 64.0, side / 64.0);
    p.setPen(QPen(QColor(255, 255, 255, 90), 1.5));
    p.setBrush(QColor(0x1c, 0x1c, 0x1e));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(faceShape(QRectF(16, 16, 32, 32)));
    return pixmap;
}

} // namespace

QIcon applicationIcon()
{
    QIcon icon;
    for (int side : {16, 32, 64, 128})
        icon.addPixmap(drawn(side, 1));
    icon.addPixmap(drawn(64, 2));
    return icon;
}

} // namespace kestran
