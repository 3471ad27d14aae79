#pragma once

#include "app/theme.h"

namespace kestran {

// Installs the Qt side of applyTheme(): light and dark palettes, or the desktop's preference.
void installQtTheme();

// The colour scheme in force now: the forced theme, else the desktop's preference (the
// freedesktop appearance portal), else the lightness of the application palette.
ColorScheme currentColorScheme();

} // namespace kestran
