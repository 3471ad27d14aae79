#include "settingsui/look_qt.h"

#include "settingsui/settings_view.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kestran {

namespace {

QColor fromRgb(const Rgb& c, double opacity = 1.0)
{
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(opacity));
}

} // namespace

QColor primaryLabelColor(bool dark)
{
    return dark ? QColor::fromRgbF(1, 1, 1, 0.85f) : QColor::fromRgbF(0, 0, 0, 0.85f);
}

QColor systemAccentColor()
{
    return QApplication::palette().color(QPalette::Highlight);
}

QColor toQColor(const LookColor& colour, bool dark)
{
    switch (colour.kind) {
    case LookColor::Kind::systemPrimary:
        return primaryLabelColor(dark);
    case LookColor::Kind::systemAccent:
        return systemAccentColor();
    case LookColor::Kind::rgb:
        break;
    }
    return fromRgb(colour.rgb);
}

namespace {

double luminance(const QColor& c)
{
    auto channel = [](float v) {
        return v <= 0.04045f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor whiteTextPlate(const QColor& accent)
{
    // A little above 4.5, so that rounding to 8 bits keeps it there.
    constexpr double kWanted = 4.6;
    QColor plate = accent.toRgb();
    plate.setAlphaF(1);
    for (float scale = 1; contrastRatio(Qt::white, plate) < kWanted && scale > 0; scale -= 0.01f)
        plate = QColor::fromRgbF(accent.redF() * scale, accent.greenF() * scale,
                                 accent.blueF() * scale);
    return plate;
}

std::optional<ShadowRule> contentShadow(const Look& look)
{
    if (!look.needsShadow())
        return std::nullopt;
    const float shade = look.darkBase ? 0.0f : 1.0f;
    return ShadowRule{QColor::fromRgbF(shade, shade, shade, 0.55f), 1.2, QPointF(0, 0)};
}

double backdropOpacity(const Look& look, bool seeThrough)
{
    return seeThrough ? kLeastBackdrop + (1 - kLeastBackdrop) * look.bgOpacity : 1.0;
}

QColor backdropColor(const Look& look, bool seeThrough)
{
    QColor c = toQColor(look.window, look.darkBase);
    c.setAlphaF(float(backdropOpacity(look, seeThrough)));
    return c;
}

QPalette lookPalette(const Look& look)
{
    const bool dark = look.darkBase;
    QPalette p = QApplication::palette();
    const QColor text = toQColor(look.text, dark);
    const QColor accent = toQColor(look.accent, dark);
    const QColor window = backdropColor(look);
    const QColor base = dark ? QColor::fromRgbF(0.16f, 0.16f, 0.17f) : QColor(Qt::white);
    const QColor button = dark ? QColor::fromRgbF(0.26f, 0.26f, 0.28f) : QColor(Qt::white);
    // Secondary text as readable as body text must be (4.5:1), also on the least backdrop.
    const QColor dim = dark ? QColor::fromRgbF(1, 1, 1, 0.66f) : QColor::fromRgbF(0, 0, 0, 0.66f);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::Highlight, accent);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::PlaceholderText, dim);
        p.setColor(group, QPalette::Link, accent);
    }
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dim);
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::Base, base);
    p.setColor(QPalette::Disabled, QPalette::Button, button);
    return p;
}

Look lookAround(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* view = dynamic_cast<const SettingsView*>(w))
            return view->look();
    return Look();
}

} // namespace kestran
