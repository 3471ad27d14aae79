#include "hud/challenge_badge.h"

#include "hud/paint/drop_shadow.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestran {
namespace {

// The arrow stands in for a 54-point bold symbol.
constexpr double kArrowBox = 50;
constexpr double kArrowStroke = 6.5;
constexpr double kRowGap = 6;
constexpr double kTextSize = 14;
constexpr double kCapsulePadX = 10;
constexpr double kCapsulePadY = 4;
// Room around the rows for the arrow's shadow.
constexpr double kMargin = 14;

QFont commandFont()
{
    QFont font;
    font.setPixelSize(int(kTextSize));
    font.setWeight(QFont::DemiBold);
    return font;
}

QSizeF capsuleSize(const QString& text)
{
    const QFontMetricsF metrics(commandFont());
    return {metrics.horizontalAdvance(text) + 2 * kCapsulePadX,
            metrics.height() + 2 * kCapsulePadY};
}

// An arrow pointing up in a box centred on the origin, turned clockwise for the other directions.
QPainterPath arrowPath(EnrollDir dir)
{
    const double h = kArrowBox / 2 - kArrowStroke / 2, wing = h * 0.78;
    QPainterPath up;
    up.moveTo(0, h);
    up.lineTo(0, -h);
    up.moveTo(-wing, -h + wing);
    up.lineTo(0, -h);
    up.lineTo(wing, -h + wing);
    QTransform turn;
    turn.rotate(90.0 * rawValue(dir));
    return turn.map(up);
}

} // namespace

ChallengeBadge::ChallengeBadge(EnrollDir dir, QWidget* parent) : QWidget(parent), dir_(dir)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QSizeF capsule = capsuleSize(QString::fromStdString(command(dir_)));
    // Wide enough for the longest order of every direction, so that a change keeps the centre.
    double width = std::max(kArrowBox, capsule.width());
    for (EnrollDir d : allEnrollDirs)
        width = std::max(width, capsuleSize(QString::fromStdString(command(d))).width());
    setFixedSize(int(std::ceil(width + 2 * kMargin)),
                 int(std::ceil(kArrowBox + kRowGap + capsule.height() + 2 * kMargin)));
}

void ChallengeBadge::setDir(EnrollDir dir)
{
    if (dir == dir_)
        return;
    dir_ = dir;
    cache_ = QImage();
    update();
}

void ChallengeBadge::setPresence(double presence)
{
    presence_ = presence;
    update();
}

QImage ChallengeBadge::render(double ratio) const
{
    QImage arrow(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    arrow.setDevicePixelRatio(ratio);
    arrow.fill(Qt::transparent);
    const QString text = QString::fromStdString(command(dir_));
    const QSizeF capsule = capsuleSize(text);
    const double top = (height() - (kArrowBox + kRowGap + capsule.height())) / 2;
    {
        QPainter p(&arrow);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, top + kArrowBox / 2);
        p.setPen(QPen(Qt::white, kArrowStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(arrowPath(dir_));
    }
    addDropShadow(arrow, 0.8, 6, ratio);

    QPainter p(&arrow);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box((width() - capsule.width()) / 2, top + kArrowBox + kRowGap, capsule.width(),
                     capsule.height());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.65));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(Qt::white);
    p.setFont(commandFont());
    p.drawText(box, Qt::AlignCenter, text);
    return arrow;
}

void ChallengeBadge::paintEvent(QPaintEvent*)
{
    const double opacity = std::clamp(presence_, 0.0, 1.0);
    if (opacity <= 0)
        return;
    const double ratio = devicePixelRatioF();
    if (cache_.isNull() || cache_.devicePixelRatio() != ratio)
        cache_ = render(ratio);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity);
    const double scale = std::max(presence_, 0.00001);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale, scale);
    painter.translate(-width() / 2.0, -height() / 2.0);
    painter.drawImage(QPointF(0, 0), cache_);
}

} // namespace kestran
