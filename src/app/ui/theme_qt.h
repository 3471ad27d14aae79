#pragma once

#include "app/theme.h"

#include <QDBusConnection>

namespace kestran {

// Installs the Qt side of applyTheme(): light and dark palettes, or the desktop's preference,
// which the freedesktop appearance portal on `bus` gives and which is followed as it changes.
void installQtTheme(const QDBusConnection& bus = QDBusConnection::sessionBus());

// The colour scheme in force now: the forced theme, else the desktop's preference (the
// freedesktop appearance portal), else the lightness of the application palette.
ColorScheme currentColorScheme();

} // namespace kestran
