#pragma once

#include <QRectF>

class QAbstractButton;
class QPainter;
class QWidget;

namespace kestran {

// Keyboard use of the window's own controls. Tab reaches them and Space or Enter presses them;
// a click gives no focus, so the ring shows only where the keyboard is.
void takeKeyboard(QWidget* control);

// A ring in the accent colour around `shape` while `control` has keyboard focus.
void drawFocusRing(QPainter& p, const QWidget& control, const QRectF& shape, qreal radius);

} // namespace kestran
