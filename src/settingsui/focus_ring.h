#pragma once

#include <QObject>
#include <QRectF>

class QAbstractButton;
class QPainter;
class QWidget;

namespace kestran {

// Follows the keyboard for the whole application while it lives: a key press turns the rings on,
// a window opening or a mouse press turns them off. Made after the application object.
class KeyboardWatch : public QObject {
public:
    KeyboardWatch();
    bool inUse() const { return inUse_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inUse_ = false;
};

// Keyboard use of the window's own controls. Tab reaches them and Space or Enter presses them;
// a click gives no focus, so the ring shows only where the keyboard is.
void takeKeyboard(QWidget* control);

// Whether the keyboard has been used since a window last opened or the mouse was last pressed:
// the focus a window gives its first control when it opens shows no ring until a key is pressed.
// Never where the program made no watch (a test's or a self-test's drawing).
bool keyboardInUse();

// A ring in the accent colour around `shape` while `control` has keyboard focus and the
// keyboard is in use.
void drawFocusRing(QPainter& p, const QWidget& control, const QRectF& shape, qreal radius);

} // namespace kestran
