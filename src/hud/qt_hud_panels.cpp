#include "hud/qt_hud_panels.h"

#include "hud/hud_placement.h"
#include "hud/live_hud.h"
#include "hud/lock_hud_view.h"
#include "platform/motion/motion_preference.h"
#include "platform/window/window_system.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace kestran {
namespace {

ScreenRect rectOf(const QRect& r)
{
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

class QtHudPanel final : public HudPanel {
public:
    QtHudPanel(QScreen* screen, QWidget* content, bool compositing)
        : window_(std::make_unique<QWidget>())
    {
        window_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                                Qt::X11BypassWindowManagerHint);
        if (compositing) {
            window_->setAttribute(Qt::WA_TranslucentBackground);
        } else {
            QPalette palette = window_->palette();
            palette.setColor(QPalette::Window, QtHudPanels::opaqueBackdrop());
            window_->setPalette(palette);
            window_->setAutoFillBackground(true);
        }
        window_->setAttribute(Qt::WA_ShowWithoutActivating);
        window_->setAttribute(Qt::WA_TransparentForMouseEvents);
        window_->setFocusPolicy(Qt::NoFocus);
        window_->setWindowTitle(QStringLiteral("KESTRAN HUD"));
        const ScreenRect frame =
            hudFrameUnderNotch({rectOf(screen->geometry()), rectOf(screen->availableGeometry())});
        window_->setGeometry(int(std::lround(frame.x)), int(std::lround(frame.y)), int(frame.width),
                             int(frame.height));
        content->setParent(window_.get());
        content->move(0, 0);
        if (!compositing) { // the shape extension cuts the window to the panel
            QPainterPath shape;
            shape.addRoundedRect(QRectF(window_->rect()), QtHudPanels::kOpaqueCorner,
                                 QtHudPanels::kOpaqueCorner);
            window_->setMask(QRegion(shape.toFillPolygon().toPolygon()));
        }
    }

    void orderFront() override
    {
        if (!window_)
            return;
        window_->show();
        window_->raise();
    }
    void close() override { window_.reset(); }
    std::int64_t windowNumber() const override
    {
        return window_ ? std::int64_t(window_->winId()) : 0;
    }

    QWidget* window() const { return window_.get(); }

private:
    std::unique_ptr<QWidget> window_;
};

} // namespace

QScreen* hudScreen()
{
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

QtHudPanels::QtHudPanels(AppSettings& settings, const Clock& clock, const MotionPreference& motion,
                         std::function<bool()> compositing)
    : settings_(settings), clock_(clock), motion_(motion),
      compositing_(compositing ? std::move(compositing)
                               : [] { return WindowSystem::compositing(); })
{}

QColor QtHudPanels::opaqueBackdrop()
{
    return QColor(0x1c, 0x1c, 0x1e);
}

std::unique_ptr<HudPanel> QtHudPanels::makeStatusPanel(LockHUDModel& model)
{
    QScreen* screen = hudScreen();
    if (!screen)
        return nullptr;
    return std::make_unique<QtHudPanel>(screen, new LockHUDView(model, settings_, motion_, clock_),
                                        compositing_());
}

std::unique_ptr<HudPanel> QtHudPanels::makeResultPanel(bool success, int style)
{
    QScreen* screen = hudScreen();
    if (!screen)
        return nullptr;
    return std::make_unique<QtHudPanel>(
        screen, new LiveHUD(clock_.uptime(), success, style, motion_.reduceMotion(), false, clock_),
        compositing_());
}

QWidget* QtHudPanels::windowOf(HudPanel& panel)
{
    auto* qt = dynamic_cast<QtHudPanel*>(&panel);
    return qt ? qt->window() : nullptr;
}

} // namespace kestran
