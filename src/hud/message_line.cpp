#include "hud/message_line.h"

#include "hud/paint/drop_shadow.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestran {
namespace {

constexpr double kTextSize = 13;
constexpr double kPadX = 12;
constexpr double kPadY = 6;
constexpr int kTextFlags = Qt::AlignHCenter | Qt::TextWordWrap;

QFont lineFont()
{
    QFont font;
    font.setPixelSize(int(kTextSize));
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

MessageLine::MessageLine(double maxWidth, QWidget* parent) : QWidget(parent), maxWidth_(maxWidth)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setText({});
}

void MessageLine::setText(const QString& text)
{
    text_ = text;
    const QRectF bounds =
        QFontMetricsF(lineFont())
            .boundingRect(QRectF(0, 0, maxWidth_ - 2 * kPadX, 1e4), kTextFlags, text_);
    capsule_ =
        QSizeF(std::ceil(bounds.width()) + 2 * kPadX, std::ceil(bounds.height()) + 2 * kPadY);
    setFixedSize(int(capsule_.width() + 2 * kShadowRoom), int(capsule_.height() + 2 * kShadowRoom));
    cache_ = QImage();
    update();
}

void MessageLine::setOpacity(double opacity)
{
    opacity_ = opacity;
    update();
}

QImage MessageLine::render(double ratio) const
{
    QImage image(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    const QRectF box(kShadowRoom, kShadowRoom, capsule_.width(), capsule_.height());
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.7));
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
    addDropShadow(image, 0.5, 4, ratio);
    QPainter p(&image);
    p.setPen(Qt::white);
    p.setFont(lineFont());
    p.drawText(box.adjusted(kPadX, kPadY, -kPadX, -kPadY), kTextFlags, text_);
    return image;
}

void MessageLine::paintEvent(QPaintEvent*)
{
    const double opacity = std::clamp(opacity_, 0.0, 1.0);
    if (opacity <= 0 || text_.isEmpty())
        return;
    const double ratio = devicePixelRatioF();
    if (cache_.isNull() || cache_.devicePixelRatio() != ratio)
        cache_ = render(ratio);
    QPainter painter(this);
    painter.setOpacity(opacity);
    painter.drawImage(QPointF(0, 0), cache_);
}

} // namespace kestran
