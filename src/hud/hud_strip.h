#pragma once

#include <QImage>

#include <vector>

namespace kestran {

// A row of HUD frames, one 190-point cell per time, each frame scaled by 0.7 about its
// centre, on an opaque grey of white level 0.6; rendered at `pixelRatio` pixels per point.
QImage hudStrip(const std::vector<double>& times, int style, bool success, bool scanning,
                double pixelRatio);

} // namespace kestran
