#include "settingsui/symbol_icon.h"

#include "hud/hud_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTransform>

#include <cmath>
#include <numbers>

namespace kestran {

namespace {

// Shapes are written in a unit square and mapped into the box.
QPainterPath shield()
{
    QPainterPath p;
    p.moveTo(0.5, 0.05);
    p.cubicTo(0.64, 0.15, 0.78, 0.18, 0.9, 0.18);
    p.lineTo(0.9, 0.48);
    p.cubicTo(0.9, 0.72, 0.72, 0.87, 0.5, 0.96);
    p.cubicTo(0.28, 0.87, 0.1, 0.72, 0.1, 0.48);
    p.lineTo(0.1, 0.18);
    p.cubicTo(0.22, 0.18, 0.36, 0.15, 0.5, 0.05);
    p.closeSubpath();
    return p;
}

QPainterPath check()
{
    QPainterPath p;
    p.moveTo(0.32, 0.5);
    p.lineTo(0.45, 0.64);
    p.lineTo(0.69, 0.36);
    return p;
}

QPainterPath stroked(const QPainterPath& path, qreal width)
{
    QPainterPathStroker s;
    s.setWidth(width);
    s.setCapStyle(Qt::RoundCap);
    s.setJoinStyle(Qt::RoundJoin);
    return s.createStroke(path);
}

struct Shape {
    QPainterPath outline; // stroked
    QPainterPath filled;  // filled
};

Shape shapeFor(const std::string& name)
{
    Shape s;
    if (name == "checkmark.shield") {
        s.outline = shield();
        s.outline.addPath(check());
    } else if (name == "checkmark.shield.fill") {
        s.filled = shield().subtracted(stroked(check(), 0.1));
    } else if (name == "exclamationmark.triangle.fill") {
        QPainterPath t;
        t.moveTo(0.5, 0.07);
        t.lineTo(0.96, 0.9);
        t.lineTo(0.04, 0.9);
        t.closeSubpath();
        QPainterPath mark;
        mark.moveTo(0.5, 0.36);
        mark.lineTo(0.5, 0.6);
        QPainterPath dot;
        dot.addEllipse(QPointF(0.5, 0.75), 0.05, 0.05);
        s.filled = t.subtracted(stroked(mark, 0.1)).subtracted(dot);
    } else if (name == "checkmark.circle.fill") {
        QPainterPath disc;
        disc.addEllipse(QPointF(0.5, 0.5), 0.45, 0.45);
        s.filled = disc.subtracted(stroked(check(), 0.1));
    } else if (name == "exclamationmark.circle.fill") {
        QPainterPath disc;
        disc.addEllipse(QPointF(0.5, 0.5), 0.45, 0.45);
        QPainterPath mark;
        mark.moveTo(0.5, 0.27);
        mark.lineTo(0.5, 0.55);
        QPainterPath dot;
        dot.addEllipse(QPointF(0.5, 0.71), 0.055, 0.055);
        s.filled = disc.subtracted(stroked(mark, 0.11)).subtracted(dot);
    } else if (name == "circle.dashed") {
        for (int i = 0; i < 8; ++i) {
            const double a = i * std::numbers::pi / 4;
            s.outline.arcMoveTo(QRectF(0.08, 0.08, 0.84, 0.84), a * 180 / std::numbers::pi + 8);
            s.outline.arcTo(QRectF(0.08, 0.08, 0.84, 0.84), a * 180 / std::numbers::pi + 8, 29);
        }
    } else if (name == "xmark.circle") {
        s.outline.addEllipse(QPointF(0.5, 0.5), 0.42, 0.42);
        s.outline.moveTo(0.35, 0.35);
        s.outline.lineTo(0.65, 0.65);
        s.outline.moveTo(0.65, 0.35);
        s.outline.lineTo(0.35, 0.65);
    } else if (name == "eye") {
        s.outline.moveTo(0.05, 0.5);
        s.outline.quadTo(0.5, 0.05, 0.95, 0.5);
        s.outline.quadTo(0.5, 0.95, 0.05, 0.5);
        s.filled.addEllipse(QPointF(0.5, 0.5), 0.15, 0.15);
    } else if (name == "key") {
        s.outline.addEllipse(QPointF(0.28, 0.5), 0.17, 0.17);
        s.outline.moveTo(0.45, 0.5);
        s.outline.lineTo(0.93, 0.5);
        s.outline.moveTo(0.78, 0.5);
        s.outline.lineTo(0.78, 0.66);
        s.outline.moveTo(0.9, 0.5);
        s.outline.lineTo(0.9, 0.62);
    } else if (name == "faceid") {
        // The same face the animations draw, already in box coordinates.
        s.outline = faceShape(QRectF(0, 0, 1, 1), 1);
    } else if (name == "iphone") {
        s.outline.addRoundedRect(QRectF(0.28, 0.05, 0.44, 0.9), 0.1, 0.1);
        s.outline.moveTo(0.44, 0.13);
        s.outline.lineTo(0.56, 0.13);
    } else if (name == "candybarphone") {
        // A plainer phone than the iPhone: wider, with a speaker slit and a home button.
        s.outline.addRoundedRect(QRectF(0.24, 0.05, 0.52, 0.9), 0.08, 0.08);
        s.outline.moveTo(0.42, 0.14);
        s.outline.lineTo(0.58, 0.14);
        s.outline.addRoundedRect(QRectF(0.31, 0.22, 0.38, 0.54), 0.03, 0.03);
        s.filled.addEllipse(QPointF(0.5, 0.85), 0.04, 0.04);
    } else if (name == "paintbrush") {
        s.outline.moveTo(0.88, 0.1);
        s.outline.lineTo(0.5, 0.55);
        s.filled.moveTo(0.47, 0.52);
        s.filled.cubicTo(0.6, 0.62, 0.55, 0.82, 0.38, 0.86);
        s.filled.cubicTo(0.26, 0.9, 0.14, 0.88, 0.08, 0.9);
        s.filled.cubicTo(0.16, 0.8, 0.16, 0.68, 0.24, 0.6);
        s.filled.cubicTo(0.31, 0.52, 0.4, 0.48, 0.47, 0.52);
    } else if (name == "checkmark") {
        s.outline.moveTo(0.18, 0.52);
        s.outline.lineTo(0.4, 0.74);
        s.outline.lineTo(0.82, 0.28);
    } else if (name.rfind("arrow.", 0) == 0) {
        // Drawn pointing up, then turned to its direction.
        QPainterPath arrow;
        arrow.moveTo(0.5, 0.86);
        arrow.lineTo(0.5, 0.16);
        arrow.moveTo(0.22, 0.42);
        arrow.lineTo(0.5, 0.14);
        arrow.lineTo(0.78, 0.42);
        const double turn = name == "arrow.right" ? 90 : name == "arrow.down" ? 180
                          : name == "arrow.left"  ? 270
                                                  : 0;
        QTransform t;
        t.translate(0.5, 0.5);
        t.rotate(turn);
        t.translate(-0.5, -0.5);
        s.outline = t.map(arrow);
    } else if (name == "circle") {
        s.outline.addEllipse(QPointF(0.5, 0.5), 0.42, 0.42);
    } else if (name == "largecircle.fill.circle") {
        s.outline.addEllipse(QPointF(0.5, 0.5), 0.42, 0.42);
        s.filled.addEllipse(QPointF(0.5, 0.5), 0.24, 0.24);
    } else if (name == "circle.dotted") {
        for (int i = 0; i < 12; ++i) {
            const double a = i * std::numbers::pi / 6;
            s.filled.addEllipse(QPointF(0.5 + 0.4 * std::cos(a), 0.5 + 0.4 * std::sin(a)), 0.045,
                                0.045);
        }
    } else if (name == "list.bullet.rectangle") {
        s.outline.addRoundedRect(QRectF(0.05, 0.14, 0.9, 0.72), 0.12, 0.12);
        for (double y : {0.34, 0.5, 0.66}) {
            s.filled.addEllipse(QPointF(0.26, y), 0.045, 0.045);
            s.outline.moveTo(0.38, y);
            s.outline.lineTo(0.78, y);
        }
    }
    return s;
}

} // namespace

void drawSymbol(QPainter& painter, const std::string& name, const QRectF& box, const QColor& colour)
{
    const Shape shape = shapeFor(name);
    const qreal side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side, side);
    if (!shape.outline.isEmpty()) {
        QPen pen(colour, 0.085, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.strokePath(shape.outline, pen);
    }
    if (!shape.filled.isEmpty())
        painter.fillPath(shape.filled, colour);
    painter.restore();
}

QPixmap symbolPixmap(const std::string& name, qreal size, const QColor& colour,
                     qreal devicePixelRatio)
{
    const int pixels = int(std::ceil(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    drawSymbol(p, name, QRectF(0, 0, size, size), colour);
    return pixmap;
}

SymbolView::SymbolView(std::string name, qreal size, QPalette::ColorRole role, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), role_(role)
{
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawSymbol(p, name_, QRectF(rect()), palette().color(role_));
}

} // namespace kestran
