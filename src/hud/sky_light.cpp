#include "hud/sky_light.h"

namespace kestran {
namespace {

constexpr std::int32_t kSpaceFlag = 1;
constexpr std::int32_t kAboveLockScreenLevel = 400;
constexpr std::int32_t kMoveFlags = 7;

} // namespace

template <class Fn> Fn SkyLight::get(Ref<Fn>& ref)
{
    std::call_once(ref.once, [&] { ref.fn = reinterpret_cast<Fn>(symbols_.symbol(ref.name)); });
    return ref.fn;
}

bool SkyLight::available()
{
    return get(mainConn_) && get(spaceCreate_) && get(setLevel_) && get(showSpaces_) &&
           get(addWindows_);
}

bool SkyLight::liftAboveLockScreen(std::int64_t windowNumber)
{
    if (!available())
        return false;
    const std::int32_t connection = get(mainConn_)();
    if (space_ == 0) {
        space_ = get(spaceCreate_)(connection, kSpaceFlag, nullptr);
        if (space_ == 0)
            return false;
        get(setLevel_)(connection, space_, kAboveLockScreenLevel);
        get(showSpaces_)(connection, {&space_, 1});
    }
    get(addWindows_)(connection, space_, {&windowNumber, 1}, kMoveFlags);
    return true;
}

} // namespace kestran
