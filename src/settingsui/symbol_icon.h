#pragma once

#include <QColor>
#include <QPalette>
#include <QPixmap>
#include <QRectF>
#include <QWidget>

#include <string>

class QPainter;

namespace kestran {

// The few symbols the settings window shows, drawn as outlines (or filled for ".fill" names) in
// `box`. An unknown name draws nothing.
void drawSymbol(QPainter& painter, const std::string& name, const QRectF& box,
                const QColor& colour);
QPixmap symbolPixmap(const std::string& name, qreal size, const QColor& colour,
                     qreal devicePixelRatio = 2);

// A symbol drawn in a colour role of the widget's palette, so that it follows the look of the
// window it ends up in.
class SymbolView : public QWidget {
public:
    SymbolView(std::string name, qreal size, QPalette::ColorRole role = QPalette::WindowText,
               QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
    QPalette::ColorRole role_;
};

} // namespace kestran
