#include "app/ui/theme_qt.h"

#include "platform/appearance/color_scheme_preference.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <memory>
#include <optional>

namespace kestran {
namespace {

std::int64_t forcedTheme = 0;
QPalette desktopPalette;
bool desktopPaletteKept = false;
// The standing QtTheme's.
ColorSchemePreference* desktopScheme = nullptr;

std::optional<ColorScheme> schemeOf(std::optional<ColorSchemePreference::Scheme> preferred)
{
    if (!preferred)
        return std::nullopt;
    return *preferred == ColorSchemePreference::Scheme::dark ? ColorScheme::dark
                                                             : ColorScheme::light;
}

std::optional<ColorScheme> portalScheme()
{
    return desktopScheme ? schemeOf(desktopScheme->preferred()) : std::nullopt;
}

QPalette darkPalette()
{
    QPalette p;
    const QColor window(30, 30, 32), base(22, 22, 24), text(235, 235, 240);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(48, 48, 52));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(140, 140, 146));
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(110, 110, 116));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(110, 110, 116));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(110, 110, 116));
    return p;
}

QPalette lightPalette()
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    QPalette p = fusion ? fusion->standardPalette() : QPalette(QColor(236, 236, 236));
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    return p;
}

void applyPalette(std::int64_t mode)
{
    if (!qApp)
        return;
    if (!desktopPaletteKept) {
        desktopPalette = QApplication::palette();
        desktopPaletteKept = true;
    }
    forcedTheme = mode;
    switch (mode) {
    case 1:
        QApplication::setPalette(lightPalette());
        break;
    case 2:
        QApplication::setPalette(darkPalette());
        break;
    default:
        if (const auto scheme = portalScheme())
            QApplication::setPalette(*scheme == ColorScheme::dark ? darkPalette() : lightPalette());
        else
            QApplication::setPalette(desktopPalette);
    }
}

// Follows the desktop's later switches of its colour scheme while the theme is "system".
void followDesktop(std::optional<ColorSchemePreference::Scheme> preferred)
{
    if (!qApp || forcedTheme == 1 || forcedTheme == 2)
        return;
    if (const auto scheme = schemeOf(preferred))
        QApplication::setPalette(*scheme == ColorScheme::dark ? darkPalette() : lightPalette());
    else if (desktopPaletteKept)
        QApplication::setPalette(desktopPalette);
}

} // namespace

QtTheme::QtTheme(const QDBusConnection& bus)
    : desktop_(std::make_unique<ColorSchemePreference>(bus, followDesktop))
{
    desktopScheme = desktop_.get();
}

QtTheme::~QtTheme()
{
    desktopScheme = nullptr;
}

void QtTheme::apply(std::int64_t mode)
{
    applyPalette(mode);
}

ColorScheme currentColorScheme()
{
    if (forcedTheme == 1)
        return ColorScheme::light;
    if (forcedTheme == 2)
        return ColorScheme::dark;
    if (const auto scheme = portalScheme())
        return *scheme;
    return QApplication::palette().color(QPalette::Window).lightness() < 128 ? ColorScheme::dark
                                                                             : ColorScheme::light;
}

} // namespace kestran
