#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace kestran {

// Outlines to be stroked, never filled.

// The phone outline when `animGlyph` is phone, otherwise the face with `smile`.
QPainterPath faceGlyph(const QRectF& rect, double smile = 1);
// Four corner brackets, eyes, nose and a mouth: smile 1 smiles, 0 is straight, below 0 frowns.
// Drawn in the largest square centred in `rect`.
QPainterPath faceShape(const QRectF& rect, double smile = 1);
// A phone body with its speaker slot, in the largest square centred in `rect`.
QPainterPath phoneGlyph(const QRectF& rect);
// The check mark around c, of fixed size in points.
QPainterPath checkPath(QPointF c);

} // namespace kestran
