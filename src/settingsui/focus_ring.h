#pragma once

#include <QRectF>

class QAbstractButton;
class QPainter;
class QWidget;

namespace kestran {

// Keyboard use of the window's own controls. Tab reaches them and Space or Enter presses them;
// a click gives no focus, so the ring shows only where the keyboard is.
void takeKeyboard(QWidget* control);

// Whether the keyboard has been used since a window last opened or the mouse was last pressed:
// the focus a window gives its first control when it opens shows no ring until a key is pressed.
bool keyboardInUse();

// A ring in the accent colour around `shape` while `control` has keyboard focus and the
// keyboard is in use.
void drawFocusRing(QPainter& p, const QWidget& control, const QRectF& shape, qreal radius);

} // namespace kestran
