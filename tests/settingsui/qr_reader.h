#pragma once

#include "support/child_process.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <optional>
#include <string>

namespace kestran {

// What a real QR reader (zbar) finds in the picture; none when it finds nothing.
inline std::optional<std::string> readQr(const QImage& image)
{
    if (!haveTool("/usr/bin/zbarimg"))
        return std::nullopt;
    QTemporaryDir dir;
    const QString path = dir.filePath("code.png");
    if (!image.save(path))
        return std::nullopt;
    QProcess reader;
    reader.start("/usr/bin/zbarimg", {"--raw", "-q", "-Sbinary", path});
    if (!reader.waitForFinished(30000) || reader.exitCode() != 0)
        return std::nullopt;
    return reader.readAllStandardOutput().toStdString();
}

// The widget as drawn at twice its size.
inline QImage renderAt2x(QWidget& widget)
{
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

} // namespace kestran
