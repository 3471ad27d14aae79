#include "hud/animation_player.h"

#include "app/app_settings.h"
#include "hud/hud_panels.h"
#include "hud/model/anim_style.h"
#include "platform/loop/main_queue.h"

namespace kestran {
namespace {

constexpr double kCloseMargin = 0.05;

} // namespace

AnimationPlayer::AnimationPlayer(MainQueue& main, AppSettings& settings, HudPanelFactory& panels)
    : main_(main), settings_(settings), panels_(panels)
{}

void AnimationPlayer::play(bool success, std::optional<int> style)
{
    std::shared_ptr<HudPanel> panel =
        panels_.makeResultPanel(success, style.value_or(hudStyle(settings_.animationStyle.get())));
    if (!panel)
        return;
    if (panel_)
        panel_->close();
    panel->orderFront();
    panel_ = panel;

    std::weak_ptr<int> alive = alive_;
    main_.postAfter((success ? successDuration : failDuration) + kCloseMargin,
                    [this, alive, panel] {
                        panel->close();
                        if (alive.lock() && panel_ == panel)
                            panel_.reset();
                    });
}

} // namespace kestran
