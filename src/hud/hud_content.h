#pragma once

#include <QPainter>

namespace kestran {

// How the whole frame shows at t: its opacity and its scale about the centre.
struct FrameLook {
    double appear = 0;
    double fade = 0;
    double opacity = 0;
    double scale = 0.9;
};
FrameLook frameLook(double t, bool success, bool scanning);

// One frame of the HUD animation at t seconds: a 260-point square view holding the 220-point
// canvas of the chosen style with its drop shadows, fading in and (for a result) out. A pure
// function of its fields, apart from a shimmering scan colour that follows the wall clock.
struct HUDContent {
    static constexpr double kViewSize = 260;
    static constexpr double kCanvasSize = 220;

    double t = 0;
    bool success = false;
    int style = 3; // raw value of an AnimStyle; unknown numbers draw the orbits
    bool reduceMotion = false;
    bool scanning = false;

    // Draws the view with its top-left corner at the painter's origin, at the resolution the
    // painter's device and transform give.
    void draw(QPainter& painter) const;
};

} // namespace kestran
