#pragma once

#include <algorithm>
#include <cmath>

namespace kestran {

// The ranges the settings window offers. A larger stored match strictness would let any face
// match, so values are held inside them where the face code reads them.
inline double clampedMatchStrictness(double value)
{
    return std::isfinite(value) ? std::clamp(value, 0.7, 1.3) : 1.0;
}

inline double clampedTurnStrictness(double value)
{
    return std::isfinite(value) ? std::clamp(value, 0.75, 1.3) : 1.0;
}

} // namespace kestran
