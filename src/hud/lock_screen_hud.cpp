#include "hud/lock_screen_hud.h"

#include "app/app_settings.h"
#include "app/l10n.h"
#include "app/log.h"
#include "hud/hud_panels.h"
#include "hud/model/anim_style.h"
#include "hud/sky_light.h"
#include "platform/loop/clock.h"

namespace kestran {
namespace {

// The password entry may begin once the check mark has been drawn.
constexpr double kSuccessCallbackDelay = 1.25;
constexpr double kHideMargin = 0.1;

} // namespace

LockScreenHUD::LockScreenHUD(Services services)
    : s_(services),
      compositorLock_(s_.session ? std::make_unique<CompositorLock>(*s_.session, s_.desktop)
                                 : nullptr),
      model_(s_.clock.uptime())
{
    if (compositorLock_)
        compositorWatch_ =
            compositorLock_->changed.connect([this](bool holds) { compositorLockChanged(holds); });
}

LockScreenHUD::~LockScreenHUD()
{
    hideWork_.cancel();
}

void LockScreenHUD::later(std::function<void()> work)
{
    std::weak_ptr<int> alive = alive_;
    s_.main.post([alive, work = std::move(work)] {
        if (alive.lock())
            work();
    });
}

void LockScreenHUD::showScanning()
{
    if (!s_.settings.showAnimation)
        return;
    hideWork_.cancel();
    later([this] {
        // A result or message posted just before this call may have scheduled a hide since.
        hideWork_.cancel();
        if (behindCompositorLock())
            return;
        if (!panel_ && !makePanel())
            return;
        model_.phase = LockHUDModel::Phase::scanning;
        model_.start = s_.clock.uptime();
        model_.challenge = std::nullopt;
        model_.message = std::nullopt;
        panel_->orderFront();
    });
}

bool LockScreenHUD::makePanel()
{
    auto panel = s_.panels.makeStatusPanel(model_);
    if (!panel)
        return false;
    panel->orderFront();
    lifted_ = s_.lift.liftAboveLockScreen(panel->windowNumber());
    s_.log.add(L("АНИМАЦИЯ НА ЭКРАНЕ БЛОКИРОВКИ: способ поднять окно над экраном блокировки %@, "
                 "окно поднято: %@",
                 s_.lift.available() ? L("найден") : L("НЕ найден"), lifted_ ? L("да") : L("нет")));
    panel_ = std::move(panel);
    return true;
}

void LockScreenHUD::showResult(bool success, std::function<void()> then)
{
    later([this, success, then = std::move(then)] {
        if (!panel_) {
            if (then)
                then();
            return;
        }
        model_.phase = success ? LockHUDModel::Phase::success : LockHUDModel::Phase::fail;
        model_.challenge = std::nullopt;
        model_.start = s_.clock.uptime();
        // The callback outlives a hide and a new scan: the password entry waits for it.
        if (then)
            s_.main.postAfter(success ? kSuccessCallbackDelay : failDuration, then);
        scheduleHide((success ? successDuration : failDuration) + kHideMargin);
    });
}

void LockScreenHUD::showMessage(const std::string& text, double hideAfterSeconds)
{
    later([this, text, hideAfterSeconds] {
        if (!panel_)
            return;
        model_.message = text;
        scheduleHide(hideAfterSeconds);
    });
}

void LockScreenHUD::setMessage(const std::optional<std::string>& text)
{
    later([this, text] { model_.message = text; });
}

void LockScreenHUD::showChallenge(EnrollDir direction)
{
    later([this, direction] {
        if (panel_)
            model_.challenge = direction;
    });
}

void LockScreenHUD::hide()
{
    later([this] {
        if (!panel_)
            return;
        panel_->close();
        panel_.reset();
    });
}

bool LockScreenHUD::behindCompositorLock()
{
    if (!compositorLock_ || !compositorLock_->holds())
        return false;
    if (!toldBehind_)
        s_.log.add(L("АНИМАЦИЯ НА ЭКРАНЕ БЛОКИРОВКИ: экран блокировки рисует сам композитор и "
                     "поверх него окна не видно — сканирование не показывается"));
    toldBehind_ = true;
    return true;
}

void LockScreenHUD::compositorLockChanged(bool holds)
{
    if (!holds) {
        toldBehind_ = false;
        return;
    }
    // Known only now, while a panel may already be drawing behind the lock screen.
    later([this] {
        if (!panel_ || !behindCompositorLock())
            return;
        panel_->close();
        panel_.reset();
    });
}

void LockScreenHUD::scheduleHide(double after)
{
    hideWork_.cancel();
    std::weak_ptr<int> alive = alive_;
    hideWork_ = s_.main.postAfter(after, [this, alive] {
        if (alive.lock())
            hide();
    });
}

} // namespace kestran
