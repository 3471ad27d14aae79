#include "settingsui/focus_ring.h"

#include "base/made.h"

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

} // namespace

KeyboardWatch::KeyboardWatch()
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool KeyboardWatch::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (!inUse_) {
            inUse_ = true;
            if (QWidget* focused = QApplication::focusWidget())
                focused->update();
        }
        break;
    case QEvent::MouseButtonPress:
        inUse_ = false;
        break;
    case QEvent::Show:
        // A main or utility window opening; not a sheet, a menu or a tooltip over it.
        if (auto* w = qobject_cast<QWidget*>(watched);
            w && w->isWindow() && (w->windowType() == Qt::Window || w->windowType() == Qt::Tool))
            inUse_ = false;
        break;
    default:
        break;
    }
    return false;
}

bool keyboardInUse()
{
    const KeyboardWatch* watch = Made<KeyboardWatch>::find();
    return watch && watch->inUse();
}

void takeKeyboard(QWidget* control)
{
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
