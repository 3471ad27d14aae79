#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>

namespace kestran {

// Draws a flattened group into `frame`, scaled by `scale` about the frame's centre and with
// `opacity` applied to the group as a whole.
void drawGroup(QPainter& painter, const QImage& group, const QRectF& frame, double scale,
               double opacity);

} // namespace kestran
