#include "settingsui/focus_ring.h"

#include <QAbstractButton>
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

void takeKeyboard(QWidget* control)
{
    control->setFocusPolicy(Qt::TabFocus);
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->installEventFilter(new EnterPresses(button));
}

void drawFocusRing(QPainter& p, const QWidget& control, const QRectF& shape, qreal radius)
{
    if (!control.hasFocus())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(control.palette().color(QPalette::Highlight), 2));
    p.drawRoundedRect(shape, radius, radius);
    p.restore();
}

} // namespace kestran
