#pragma once

#include <optional>
#include <string>

namespace kestran {

// Starting KESTRAN when the user logs in: an XDG autostart entry "kestran.desktop" in the user's
// autostart folder. Linux asks for no approval, so the status is only enabled or not registered.
class LoginItem {
public:
    enum class Status { enabled, notRegistered };

    LoginItem(std::string autostartFolder, std::string executable);
    // $XDG_CONFIG_HOME/autostart (else ~/.config/autostart), for the running program.
    static LoginItem& system();

    // Enabled when our entry is there and not switched off by the desktop's own settings
    // ("Hidden=true" or "X-GNOME-Autostart-enabled=false").
    Status status() const;
    // Writes the entry (atomically, replacing an older one); none or the system's description.
    std::optional<std::string> registerItem();
    // Removes the entry; none when it is gone, else the system's description.
    std::optional<std::string> unregisterItem();

    std::string entryPath() const { return folder_ + "/kestran.desktop"; }
    // The entry's text for an executable.
    static std::string entryText(const std::string& executable);

private:
    std::string folder_;
    std::string executable_;
};

} // namespace kestran
