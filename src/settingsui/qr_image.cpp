#include "settingsui/qr_image.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace kestran {

namespace {

constexpr int kPixelsPerModule = 8;
// White around the code, so that a reader finds it also on a dark window.
constexpr int kQuietModules = 4;

} // namespace

std::optional<QImage> qrImage(const std::string& text)
{
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return std::nullopt;
    const int modules = code->width + 2 * kQuietModules;
    QImage image(modules * kPixelsPerModule, modules * kPixelsPerModule, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::white);
    const QRgb black = qRgb(0, 0, 0);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (!(code->data[y * code->width + x] & 1))
                continue;
            const int left = (x + kQuietModules) * kPixelsPerModule;
            const int top = (y + kQuietModules) * kPixelsPerModule;
            for (int dy = 0; dy < kPixelsPerModule; ++dy) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(top + dy));
                std::fill(line + left, line + left + kPixelsPerModule, black);
            }
        }
    }
    return image;
}

QrView::QrView(QImage image, int side, int margin, QWidget* parent)
    : QWidget(parent), image_(std::move(image)), margin_(margin)
{
    setFixedSize(side + 2 * margin, side + 2 * margin);
}

void QrView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (margin_ > 0) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(rect().adjusted(margin_, margin_, -margin_, -margin_), image_);
}

} // namespace kestran
