#pragma once

#include "platform/camera/bgra_frame.h"
#include "platform/vision/feature_print.h"

#include <optional>

namespace kestran {

// Our feature print of a face crop: the grey picture at 112 × 112, uniform local binary patterns
// (8 neighbours, radius 1: 58 uniform codes and one bin for all others) counted in a 7 × 7 grid
// of cells; each cell's histogram is made a unit sum and square-rooted, and the whole vector is
// scaled to unit length. The Euclidean distance of two prints then lies in 0…√2.
std::optional<FeaturePrint> lbpFeaturePrint(const BgraFrame& image);

} // namespace kestran
