#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

#include <string>

class QPainter;

namespace kestran {

// The few symbols the settings window shows, drawn as outlines (or filled for ".fill" names) in
// `box`. An unknown name draws nothing.
void drawSymbol(QPainter& painter, const std::string& name, const QRectF& box,
                const QColor& colour);
QPixmap symbolPixmap(const std::string& name, qreal size, const QColor& colour,
                     qreal devicePixelRatio = 2);

} // namespace kestran
