#include "hud/hud_placement.h"

#include <algorithm>

namespace kestran {
namespace {

constexpr double kSmallestBand = 24;
constexpr double kReachIntoBand = 14;

} // namespace

ScreenRect hudFrameUnderNotch(const ScreenGeometry& screen, double side)
{
    const double menuBar = screen.visible.y - screen.frame.y;
    const double band = std::max(menuBar, kSmallestBand);
    return {screen.frame.x + screen.frame.width / 2 - side / 2,
            screen.frame.y + band - kReachIntoBand, side, side};
}

} // namespace kestran
