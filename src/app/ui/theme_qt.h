#pragma once

#include "app/theme.h"
#include "base/made.h"

#include <QDBusConnection>

#include <memory>

namespace kestran {

class ColorSchemePreference;

// The Qt side of applyTheme() while it lives: light and dark palettes, or the desktop's
// preference, which the freedesktop appearance portal on `bus` gives and which is followed as it
// changes. One at a time, made after the application object and destroyed before it.
class QtTheme final : public ThemeApplier {
public:
    explicit QtTheme(const QDBusConnection& bus = QDBusConnection::sessionBus());
    ~QtTheme() override;
    QtTheme(const QtTheme&) = delete;
    QtTheme& operator=(const QtTheme&) = delete;

    void apply(std::int64_t mode) override;

private:
    std::unique_ptr<ColorSchemePreference> desktop_;
    Made<ThemeApplier> made_{*this};
};

// The colour scheme in force now: the forced theme, else the desktop's preference (the
// freedesktop appearance portal), else the lightness of the application palette.
ColorScheme currentColorScheme();

} // namespace kestran
