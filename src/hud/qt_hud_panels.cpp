#include "hud/qt_hud_panels.h"

#include "hud/hud_placement.h"
#include "hud/live_hud.h"
#include "hud/lock_hud_view.h"
#include "platform/motion/motion_preference.h"

#include <QGuiApplication>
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
    QtHudPanel(QScreen* screen, QWidget* content) : window_(std::make_unique<QWidget>())
    {
        window_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                                Qt::X11BypassWindowManagerHint);
        window_->setAttribute(Qt::WA_TranslucentBackground);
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

std::unique_ptr<HudPanel> QtHudPanels::makeStatusPanel(LockHUDModel& model)
{
    QScreen* screen = hudScreen();
    if (!screen)
        return nullptr;
    return std::make_unique<QtHudPanel>(screen, new LockHUDView(model, settings_, motion_, clock_));
}

std::unique_ptr<HudPanel> QtHudPanels::makeResultPanel(bool success, int style)
{
    QScreen* screen = hudScreen();
    if (!screen)
        return nullptr;
    return std::make_unique<QtHudPanel>(screen, new LiveHUD(clock_.uptime(), success, style,
                                                            motion_.reduceMotion(), false, clock_));
}

QWidget* QtHudPanels::windowOf(HudPanel& panel)
{
    auto* qt = dynamic_cast<QtHudPanel*>(&panel);
    return qt ? qt->window() : nullptr;
}

} // namespace kestran
