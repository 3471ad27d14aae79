#pragma once

#include "platform/camera/bgra_frame.h"
#include "platform/vision/feature_print.h"

#include <optional>

namespace kestran {

// Our feature print of a face crop: the grey picture at 112 × 112, uniform local binary patterns
// (8 neighbours, radius 1: 58 uniform codes and one bin for all others) counted in a 7 × 7 grid
// of cells; each cell's histogram is made a unit sum and square-rooted, and the whole vector is
// scaled to unit length. The Euclidean distance of two prints then lies in 0…√2.
//
// Calibration: the scan's print threshold is learned from the owner's own prints (1.4 × the 90th
// percentile of each enrollment sample's nearest other, at least 0.0001), so the scale needs no
// constant of its own, only the right order: copies of one face must lie closer than another
// face. Measured on the test photographs: the astronaut moved by up to 12 px or turned by up to
// 10° lies at 0.34–0.50 from the original, the football player at 0.75.
std::optional<FeaturePrint> lbpFeaturePrint(const BgraFrame& image);

} // namespace kestran
