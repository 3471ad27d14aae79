#include "app/ui/settings_window.h"

#include "app/ui/app_icon.h"
#include "platform/window/window_system.h"

#include <QCloseEvent>
#include <QLayout>
#include <QMenuBar>
#include <QShowEvent>
#include <QWindow>

#include <algorithm>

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
    setWindowIcon(applicationIcon());
    setWindowFlags(flagsFor(inTaskbar));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The content draws its backdrop as see-through as the settings say while a compositor shows
    // the desktop behind it, and opaque while none does (a translucent window would show black).
    // The window has an alpha channel either way, so that a compositor may start or stop while
    // it is open.
    setAttribute(Qt::WA_TranslucentBackground);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setContent(content);
}

namespace {
constexpr int kWidth = 820;
constexpr int kHeight = 680;
// The sidebar's eight entries: a window lowered further would cut them.
constexpr int kLeastHeight = 280;
} // namespace

void SettingsWindow::setContent(QWidget* content)
{
    const int height = centralWidget() ? centralWidget()->height() : kHeight;
    content->setFixedSize(kWidth, height);
    setCentralWidget(content); // deletes the previous content
}

QMargins SettingsWindow::frame() const
{
    const QWindow* window = windowHandle();
    const QMargins known = window ? window->frameMargins() : QMargins();
    return known.isNull() ? kFrameAllowance : known;
}

// A window's position is its frame's: the window manager puts the frame's corner there.
void SettingsWindow::fitInto(const QRect& area)
{
    area_ = area;
    const QMargins framed = frame();
    refitWhenFramed_ = framed == kFrameAllowance;
    adjustSize();
    const int bar = height() - centralWidget()->height(); // the menu bar, unless it is global
    // One pixel spare: frame margins are rounded to whole pixels at a fractional scale.
    const int room = area.height() - framed.top() - framed.bottom() - bar - 1;
    centralWidget()->setFixedSize(kWidth, std::clamp(room, kLeastHeight, kHeight));
    adjustSize();
    const QSize outer = size().grownBy(framed);
    const int x = area.left() + std::max(0, (area.width() - outer.width()) / 2);
    const int y = area.top() + std::max(0, (area.height() - outer.height()) / 2);
    move(x, y);
}

// The window manager tells the frame once it has put the window into it, as it maps it.
bool SettingsWindow::event(QEvent* event)
{
    const auto type = event->type(); // read first: a deferred delete ends the window
    const bool handled = QMainWindow::event(event);
    if ((type == QEvent::Move || type == QEvent::Resize) && refitWhenFramed_ &&
        frame() != kFrameAllowance && area_.isValid())
        fitInto(area_);
    return handled;
}

void SettingsWindow::setInTaskbar(bool inTaskbar)
{
    if (this->inTaskbar() == inTaskbar)
        return;
    const bool shown = isVisible();
    setWindowFlags(flagsFor(inTaskbar));
    // A window of its own: the window manager clears the states of a window it withdraws, and
    // could do so after the marks of the same window shown again were set.
    destroy();
    if (shown)
        show();
}

bool SettingsWindow::inTaskbar() const
{
    return (windowFlags() & Qt::WindowType_Mask) != Qt::Tool;
}

// Sent before the window is mapped: the window manager reads the taskbar marks as it maps it.
// A utility window alone stays in the taskbars that follow the EWMH hints.
void SettingsWindow::showEvent(QShowEvent* event)
{
    QWindow* window = windowHandle();
    if (window && !event->spontaneous()) // a spontaneous one comes for a window already mapped
        WindowSystem::setSkipTaskbar(*window, !inTaskbar());
    QMainWindow::showEvent(event);
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (onClose)
        onClose();
}

} // namespace kestran
