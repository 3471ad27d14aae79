#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>

namespace kestran {

// Draws a flattened group into `frame`, scaled by `scale` about the frame's centre and with
// `opacity` applied to the group as a whole.
void drawGroup(QPainter& painter, const QImage& group, const QRectF& frame, double scale,
               double opacity);

// Draws the pixels `source` of `image` into `target`, where they cover as many device pixels,
// in bands of rows: Qt hands the blending of a larger draw to its thread pool and waits for it,
// which for a plain copy costs more than the copy.
void drawUnscaled(QPainter& painter, const QRectF& target, const QImage& image,
                  const QRect& source);

} // namespace kestran
