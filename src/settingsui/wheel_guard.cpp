#include "settingsui/wheel_guard.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace kestran {

namespace {

class WheelGuard : public QObject {
public:
    explicit WheelGuard(QWidget* control) : QObject(control), control_(control) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != control_ || event->type() != QEvent::Wheel)
            return false;
        // Kept from the control but not taken: the application hands it on to the parents,
        // up to the scroll area that holds the page.
        event->ignore();
        return true;
    }

private:
    QWidget* control_;
};

} // namespace

void scrollPastControl(QWidget* control)
{
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new WheelGuard(control));
}

} // namespace kestran
