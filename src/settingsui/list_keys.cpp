#include "settingsui/list_keys.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>

namespace kestran {

namespace {

class ArrowsOpen : public QObject {
public:
    explicit ArrowsOpen(QComboBox* picker) : QObject(picker), picker_(picker) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != picker_ || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            picker_->showPopup();
            return true;
        default:
            return false;
        }
    }

private:
    QComboBox* picker_;
};

} // namespace

void arrowsOpenTheList(QComboBox* picker)
{
    picker->installEventFilter(new ArrowsOpen(picker));
}

} // namespace kestran
