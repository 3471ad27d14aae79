#include "settingsui/focus_ring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace kestran {

namespace {

// Enter presses a button as Space does (Qt's own buttons take Space alone).
class EnterPresses : public QObject {
public:
    explicit EnterPresses(QAbstractButton* button) : QObject(button), button_(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != button_ || event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        button_->click();
        return true;
    }

private:
    QAbstractButton* button_;
};

// Follows the keyboard for the whole application: a key press turns the rings on, a window
// opening or a mouse press turns them off.
class KeyboardWatch : public QObject {
public:
    // The application owns it and destroys it with itself.
    KeyboardWatch() : QObject(QCoreApplication::instance())
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool inUse = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (!inUse) {
                inUse = true;
                if (QWidget* focused = QApplication::focusWidget())
                    focused->update();
            }
            break;
        case QEvent::MouseButtonPress:
            inUse = false;
            break;
        case QEvent::Show:
            // A main or utility window opening; not a sheet, a menu or a tooltip over it.
            if (auto* w = qobject_cast<QWidget*>(watched);
                w && w->isWindow() &&
                (w->windowType() == Qt::Window || w->windowType() == Qt::Tool))
                inUse = false;
            break;
        default:
            break;
        }
        return false;
    }
};

KeyboardWatch& keyboardWatch()
{
    static auto* watch = new KeyboardWatch(); // one for the application, its child
    return *watch;
}

} // namespace

bool keyboardInUse()
{
    return keyboardWatch().inUse;
}

void takeKeyboard(QWidget* control)
{
    keyboardWatch();
    control->setFocusPolicy(Qt::TabFocus);
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->installEventFilter(new EnterPresses(button));
}

void drawFocusRing(QPainter& p, const QWidget& control, const QRectF& shape, qreal radius)
{
    if (!control.hasFocus() || !keyboardInUse())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(control.palette().color(QPalette::Highlight), 2));
    p.drawRoundedRect(shape, radius, radius);
    p.restore();
}

} // namespace kestran
