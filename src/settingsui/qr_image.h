#pragma once

#include <QImage>
#include <QWidget>

#include <optional>
#include <string>

namespace kestran {

// The QR code of `text` (its UTF-8 bytes, error correction "M") as opaque black modules on white
// with the standard quiet zone, 8 by 8 pixels per module; none when the text cannot be encoded.
std::optional<QImage> qrImage(const std::string& text);

// A QR image shown in a square of `side` points without smoothing, so that the modules stay
// sharp. A `margin` above 0 puts it on a white rounded card that much larger on every side.
class QrView : public QWidget {
public:
    QrView(QImage image, int side, int margin = 0, QWidget* parent = nullptr);

    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    int margin_;
};

} // namespace kestran
