#include "settingsui/look_qt.h"

#include "settingsui/settings_view.h"

#include <QApplication>
#include <QWidget>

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
