#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>

namespace kestran {

// WCAG's relative luminance and contrast ratio.
inline double luminance(QRgb c)
{
    auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

inline double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a text in a picture: its most contrasting pixel against the colour most of
// its box has, the background it is drawn on.
inline double textContrast(const QImage& image, const QRect& box)
{
    std::map<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[image.pixel(x, y)];
    const QRgb background =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    double best = 1;
    for (const auto& [colour, n] : counts)
        best = std::max(best, contrast(colour, background));
    return best;
}

// The widget drawn as its window would be, see-through where it is, over a transparent ground.
inline QImage drawnAlone(QWidget& widget)
{
    QImage drawn(widget.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    widget.render(&drawn, {}, {}, QWidget::DrawChildren);
    return drawn;
}

// What a compositor shows of a drawn window over a window of colour `behind`.
inline QImage composited(const QImage& drawn, const QColor& behind)
{
    QImage seen(drawn.size(), QImage::Format_RGB32);
    seen.fill(behind);
    QPainter(&seen).drawImage(0, 0, drawn);
    return seen;
}

} // namespace kestran
