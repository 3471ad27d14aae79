#pragma once

#include <QImage>

#include <optional>
#include <string>

namespace kestran {

// The QR code of `text` (its UTF-8 bytes, error correction "M") as opaque black modules on white
// with the standard quiet zone, 8 by 8 pixels per module; none when the text cannot be encoded.
std::optional<QImage> qrImage(const std::string& text);

} // namespace kestran
