#include "platform/appearance/color_scheme_preference.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

namespace kestran {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kGroup = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr int kReadTimeoutMs = 300;

// The portal's value, wrapped in one variant or two: 0 no preference, 1 prefer dark, 2 prefer
// light.
std::optional<ColorSchemePreference::Scheme> schemeOf(QVariant v)
{
    if (v.canConvert<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    if (v.canConvert<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const uint value = v.toUInt(&ok);
    if (!ok || value == 0)
        return std::nullopt;
    return value == 1 ? ColorSchemePreference::Scheme::dark : ColorSchemePreference::Scheme::light;
}

} // namespace

// Receives the portal's SettingChanged signal and hands on the colour scheme's.
class PortalSettingWatch : public QObject {
    Q_OBJECT
public:
    explicit PortalSettingWatch(ColorSchemePreference::Changed changed)
        : changed_(std::move(changed))
    {}

public Q_SLOTS:
    void settingChanged(const QDBusMessage& message)
    {
        const QList<QVariant> args = message.arguments();
        if (args.size() != 3 || args[0].toString() != QLatin1String(kGroup) ||
            args[1].toString() != QLatin1String(kKey))
            return;
        changed_(schemeOf(args[2]));
    }

private:
    ColorSchemePreference::Changed changed_;
};

ColorSchemePreference::ColorSchemePreference(const QDBusConnection& bus, Changed changed)
    : bus_(bus), watch_(std::make_unique<PortalSettingWatch>(std::move(changed)))
{
    if (bus_.isConnected())
        bus_.connect(kPortal, kPortalPath, kSettings, "SettingChanged", watch_.get(),
                     SLOT(settingChanged(QDBusMessage)));
}

ColorSchemePreference::~ColorSchemePreference() = default;

std::optional<ColorSchemePreference::Scheme> ColorSchemePreference::preferred() const
{
    if (!bus_.isConnected())
        return std::nullopt;
    auto call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kSettings, "Read");
    call << QString(kGroup) << QString(kKey);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kReadTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return schemeOf(reply.arguments().first());
}

} // namespace kestran

#include "portal_color_scheme_preference.moc"
