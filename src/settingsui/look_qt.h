#pragma once

#include "app/theme.h"

#include <QColor>
#include <QPalette>
#include <QPointF>

#include <optional>

class QWidget;

namespace kestran {

// The desktop's primary label colour in a light or dark scheme.
QColor primaryLabelColor(bool dark);
// The desktop's accent colour (the application palette's highlight).
QColor systemAccentColor();
// A colour of the look as drawn in a light or dark scheme.
QColor toQColor(const LookColor& colour, bool dark);

// WCAG's contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// The plate white text is drawn on in the accent's hue (the selected sidebar entry): the accent
// itself, opaque, or a darker shade of it where white would read at less than 4.5:1.
QColor whiteTextPlate(const QColor& accent);

// The shadow given to everything drawn in the window when it is too transparent for plain text.
struct ShadowRule {
    QColor color;
    qreal radius = 1.2;
    QPointF offset;
    bool operator==(const ShadowRule&) const = default;
};
std::optional<ShadowRule> contentShadow(const Look& look);

// The least opacity of the window's backdrop where a compositor shows what lies behind it: text
// keeps a contrast of at least 4.5:1 over a white or a black window beneath at every setting.
inline constexpr double kLeastBackdrop = 0.85;
// How opaque the backdrop is drawn: where a compositor shows the desktop behind (`seeThrough`),
// from the least opacity at a background opacity of 0 up to opaque at 1; else opaque.
double backdropOpacity(const Look& look, bool seeThrough);
// What lies behind the window's content: the window colour at the backdrop's opacity.
QColor backdropColor(const Look& look, bool seeThrough = false);

// The palette of everything inside the window: the scheme of the look's base, its text colour
// and accent.
QPalette lookPalette(const Look& look);

// The look of the settings window around `widget`, or the default look outside one.
Look lookAround(const QWidget* widget);

} // namespace kestran
