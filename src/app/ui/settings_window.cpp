#include "app/ui/settings_window.h"

#include <QCloseEvent>
#include <QLayout>

namespace kestran {

namespace {

Qt::WindowFlags flagsFor(bool inTaskbar)
{
    Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint;
    return flags | (inTaskbar ? Qt::Window : Qt::Tool);
}

} // namespace

SettingsWindow::SettingsWindow(QWidget* content, bool inTaskbar)
{
    setWindowTitle(QStringLiteral("KESTRAN"));
    setWindowFlags(flagsFor(inTaskbar));
    setAttribute(Qt::WA_DeleteOnClose, false);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setContent(content);
}

void SettingsWindow::setContent(QWidget* content)
{
    content->setFixedSize(820, 680);
    setCentralWidget(content); // deletes the previous content
}

void SettingsWindow::setInTaskbar(bool inTaskbar)
{
    if (((windowFlags() & Qt::WindowType_Mask) == Qt::Tool) == !inTaskbar)
        return;
    const bool shown = isVisible();
    setWindowFlags(flagsFor(inTaskbar));
    if (shown)
        show();
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (onClose)
        onClose();
}

} // namespace kestran
