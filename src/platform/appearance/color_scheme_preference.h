#pragma once

#include <QDBusConnection>

#include <functional>
#include <memory>
#include <optional>

namespace kestran {

class PortalSettingWatch;

// The desktop's preferred colour scheme: "color-scheme" of the freedesktop appearance portal on
// `bus`, read afresh at every call and followed as the desktop switches it. Main thread; the
// switches need a running Qt event loop.
class ColorSchemePreference {
public:
    enum class Scheme { dark, light };
    // Each later switch; none when the desktop states no preference any more.
    using Changed = std::function<void(std::optional<Scheme>)>;

    ColorSchemePreference(const QDBusConnection& bus, Changed changed);
    ~ColorSchemePreference();
    ColorSchemePreference(const ColorSchemePreference&) = delete;
    ColorSchemePreference& operator=(const ColorSchemePreference&) = delete;

    // None when the desktop states no preference or the portal does not answer.
    std::optional<Scheme> preferred() const;

private:
    QDBusConnection bus_;
    std::unique_ptr<PortalSettingWatch> watch_;
};

} // namespace kestran
