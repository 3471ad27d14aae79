// The program's status panel and result player, as the owner in main made them.
#include "base/made.h"
#include "hud/animation_player.h"
#include "hud/lock_screen_hud.h"

namespace kestran {

LockScreenHUD& LockScreenHUD::shared()
{
    return Made<LockScreenHUD>::get();
}

AnimationPlayer& AnimationPlayer::shared()
{
    return Made<AnimationPlayer>::get();
}

} // namespace kestran
