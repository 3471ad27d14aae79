#include "platform/input/session_keyboard_layout.h"

#include "platform/session/linux_session.h"

// Before Qt, whose `signals` keyword would break GIO's headers.
#include <gio/gio.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kestran {

namespace {

constexpr const char* kInputSources = "org.gnome.desktop.input-sources";
constexpr int kLocaledTimeoutMs = 2000;

using Source = std::pair<std::string, std::string>; // ("xkb", "de+nodeadkeys")

std::vector<Source> sourcesOf(GSettings* settings, const char* key)
{
    std::vector<Source> sources;
    GVariant* value = g_settings_get_value(settings, key);
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    const gchar* type = nullptr;
    const gchar* id = nullptr;
    while (g_variant_iter_next(&iter, "(&s&s)", &type, &id))
        sources.emplace_back(type, id);
    g_variant_unref(value);
    return sources;
}

std::string optionsOf(GSettings* settings)
{
    gchar** options = g_settings_get_strv(settings, "xkb-options");
    std::string joined;
    for (gchar** option = options; *option; ++option)
        joined += (joined.empty() ? "" : ",") + std::string(*option);
    g_strfreev(options);
    return joined;
}

// GNOME Shell compiles the source in use, the first of its recently used ones, into Mutter's
// keymap.
std::optional<XkbKeyMap::Names> gnomeInputSource()
{
    if (!gnomeDesktop())
        return std::nullopt;
    // GSettings aborts on a schema or key it does not know, so they are looked up first.
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        schemas ? g_settings_schema_source_lookup(schemas, kInputSources, TRUE) : nullptr;
    if (!schema)
        return std::nullopt;
    const bool complete = g_settings_schema_has_key(schema, "sources") &&
                          g_settings_schema_has_key(schema, "mru-sources") &&
                          g_settings_schema_has_key(schema, "xkb-options");
    g_settings_schema_unref(schema);
    if (!complete)
        return std::nullopt;
    GSettings* settings = g_settings_new(kInputSources);
    const auto sources = sourcesOf(settings, "sources");
    const auto recent = sourcesOf(settings, "mru-sources");
    const std::string options = optionsOf(settings);
    g_object_unref(settings);
    if (sources.empty())
        return std::nullopt;
    Source inUse = sources.front();
    if (!recent.empty() &&
        std::find(sources.begin(), sources.end(), recent.front()) != sources.end())
        inUse = recent.front();
    // An input method's layout is its own.
    if (inUse.first != "xkb")
        return std::nullopt;
    const auto plus = inUse.second.find('+');
    XkbKeyMap::Names names;
    names.layout = inUse.second.substr(0, plus);
    if (plus != std::string::npos)
        names.variant = inUse.second.substr(plus + 1);
    names.options = options;
    return names;
}

std::optional<XkbKeyMap::Names> localedKeyboard(const std::string& systemBus)
{
    static std::atomic<int> connections{0};
    const QString name = QStringLiteral("kestran-localed-%1").arg(++connections);
    QDBusConnection bus =
        systemBus.empty() ? QDBusConnection::systemBus()
                          : QDBusConnection::connectToBus(QString::fromStdString(systemBus), name);
    auto ask = QDBusMessage::createMethodCall("org.freedesktop.locale1", "/org/freedesktop/locale1",
                                              "org.freedesktop.DBus.Properties", "GetAll");
    ask << QStringLiteral("org.freedesktop.locale1");
    // localed is started by the bus when it is not running.
    const QDBusMessage reply = bus.call(ask, QDBus::Block, kLocaledTimeoutMs);
    if (!systemBus.empty())
        QDBusConnection::disconnectFromBus(name);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().first());
    auto text = [&](const char* key) { return properties.value(key).toString().toStdString(); };
    XkbKeyMap::Names names;
    names.layout = text("X11Layout");
    if (names.layout.empty())
        return std::nullopt;
    names.model = text("X11Model");
    names.variant = text("X11Variant");
    names.options = text("X11Options");
    return names;
}

XkbKeyMap::Names systemKeyboardNames()
{
    XkbKeyMap::Names names;
    std::ifstream file("/etc/default/keyboard");
    std::string line;
    while (std::getline(file, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (key == "XKBMODEL")
            names.model = value;
        else if (key == "XKBLAYOUT")
            names.layout = value;
        else if (key == "XKBVARIANT")
            names.variant = value;
        else if (key == "XKBOPTIONS")
            names.options = value;
    }
    return names;
}

} // namespace

std::optional<bool> capsLockLit(const std::string& ledsDir)
{
    std::optional<bool> lit;
    std::error_code error;
    for (std::filesystem::directory_iterator led(ledsDir, error), end; !error && led != end;
         led.increment(error)) {
        if (!led->path().filename().string().ends_with("::capslock"))
            continue;
        int brightness = -1;
        std::ifstream(led->path() / "brightness") >> brightness;
        if (brightness < 0 || (lit && *lit != (brightness > 0)))
            return std::nullopt;
        lit = brightness > 0;
    }
    return lit;
}

XkbKeyMap::Names sessionKeyboardNames(const std::string& systemBus)
{
    if (auto gnome = gnomeInputSource())
        return *gnome;
    if (auto localed = localedKeyboard(systemBus))
        return *localed;
    return systemKeyboardNames();
}

} // namespace kestran
