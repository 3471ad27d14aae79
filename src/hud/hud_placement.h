#pragma once

namespace kestran {

// A rectangle in screen coordinates: origin top left, y down, in points.
struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const ScreenRect&) const = default;
};

// A screen's whole frame and the part of it that panels and bars leave free.
struct ScreenGeometry {
    ScreenRect frame;
    ScreenRect visible;
};

// The square of `side` points centred horizontally that reaches 14 points into the menu bar and
// hangs below it. A hidden or thin menu bar counts as 24 points. Linux screens have no camera
// housing, so the band is the menu bar alone.
ScreenRect hudFrameUnderNotch(const ScreenGeometry& screen, double side = 260);

} // namespace kestran
