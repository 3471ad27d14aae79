#pragma once

#include <optional>
#include <string>
#include <variant>

namespace kestran {

// Starting KESTRAN when the user logs in: an XDG autostart entry "kestran.desktop" in the user's
// autostart folder. Linux asks for no approval, so the status is only enabled or not registered.
class LoginItem {
public:
    enum class Status { enabled, notRegistered };

    // Without a folder (no home folder) there is no entry, and none can be written.
    LoginItem(std::optional<std::string> autostartFolder, std::string executable);
    // The program's entry, as its owner made it.
    static LoginItem& system();
    // $XDG_CONFIG_HOME/autostart, else autostart under the home folder of the settings and the
    // log; none without a home folder.
    static std::optional<std::string> defaultFolder();

    // Enabled when our entry is there (a regular file, not a link, of at most 64 KiB) and not
    // switched off by the desktop's own settings ("Hidden=true" or
    // "X-GNOME-Autostart-enabled=false"). Never waits on what stands at the entry's name.
    Status status() const;
    // Writes the entry (atomically, replacing an older one); none or the system's description.
    std::optional<std::string> registerItem();
    // Removes the entry; none when it is gone, else the system's description.
    std::optional<std::string> unregisterItem();

    // Makes the autostart folder where there is none yet, so that it can be shown: the folder,
    // or the system's description of why there is none.
    struct Folder {
        std::string path;
    };
    std::variant<Folder, std::string> makeFolder() const;

    // "<folder>/kestran.desktop"; none without a folder.
    std::optional<std::string> entryPath() const;
    // The entry's text for an executable.
    static std::string entryText(const std::string& executable);

private:
    std::optional<std::string> folder_;
    std::string executable_;
};

} // namespace kestran
