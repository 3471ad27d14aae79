#pragma once

#include <QPainterPath>

namespace kestran {

// The part of `path` from its start to `fraction` (0 to 1) of its whole length, curves kept as
// curves. Nothing for 0 or less, the whole path for 1 or more.
QPainterPath trimmedPath(const QPainterPath& path, double fraction);

} // namespace kestran
