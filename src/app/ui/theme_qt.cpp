#include "app/ui/theme_qt.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>

#include <memory>
#include <optional>

namespace kestran {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";

std::int64_t forcedTheme = 0;
QPalette desktopPalette;
bool desktopPaletteKept = false;
// Kept for the whole run, like the connection itself.
QDBusConnection* portalBus = nullptr;

// The portal's color-scheme value, wrapped in one variant or two: 0 no preference, 1 prefer
// dark, 2 prefer light.
std::optional<ColorScheme> schemeOf(QVariant v)
{
    if (v.canConvert<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    if (v.canConvert<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const uint value = v.toUInt(&ok);
    if (!ok || value == 0)
        return std::nullopt;
    return value == 1 ? ColorScheme::dark : ColorScheme::light;
}

std::optional<ColorScheme> portalScheme()
{
    if (!portalBus || !portalBus->isConnected())
        return std::nullopt;
    auto call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kSettings, "Read");
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = portalBus->call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return schemeOf(reply.arguments().first());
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

void apply(std::int64_t mode)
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

} // namespace

// Follows the desktop's later switches of its colour scheme while the theme is "system".
class PortalWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public Q_SLOTS:
    void settingChanged(const QDBusMessage& message)
    {
        const QList<QVariant> args = message.arguments();
        if (args.size() != 3)
            return;
        const QString group = args[0].toString(), key = args[1].toString();
        if (group != QLatin1String("org.freedesktop.appearance") ||
            key != QLatin1String("color-scheme") || forcedTheme == 1 || forcedTheme == 2)
            return;
        const auto scheme = schemeOf(args[2]);
        if (scheme)
            QApplication::setPalette(*scheme == ColorScheme::dark ? darkPalette() : lightPalette());
        else if (desktopPaletteKept)
            QApplication::setPalette(desktopPalette);
    }
};

namespace {
QPointer<PortalWatch> portalWatch;
} // namespace

void installQtTheme(const QDBusConnection& bus)
{
    setThemeApplier(apply);
    delete portalWatch;
    delete portalBus;
    portalBus = new QDBusConnection(bus);
    if (!qApp || !bus.isConnected())
        return;
    portalWatch = new PortalWatch(qApp);
    portalBus->connect(kPortal, kPortalPath, kSettings, "SettingChanged", portalWatch,
                       SLOT(settingChanged(QDBusMessage)));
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

#include "theme_qt.moc"
