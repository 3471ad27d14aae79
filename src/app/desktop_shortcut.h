#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kestran {

class DesktopShell;

// The launcher "KESTRAN.desktop" on the user's Desktop. Only a launcher that carries our marker
// key is ever replaced or deleted; anything else of that name belongs to someone else.
class DesktopShortcut {
public:
    using LogLine = std::function<void(const std::string&)>;

    static constexpr const char* kFileName = "KESTRAN.desktop";
    static constexpr const char* kMarker = "X-Kestran-Shortcut=true";

    explicit DesktopShortcut(DesktopShell& shell, LogLine log = nullptr);
    // The program's, as its owner made it.
    static DesktopShortcut& shared();

    // Where the launcher goes; none when the user has no Desktop folder.
    std::optional<std::string> url() const;
    // True when our launcher, marker included, is on the Desktop.
    bool exists() const;
    // None when the launcher was written, else the text to show.
    std::optional<std::string> create();
    void remove();

    // The launcher's content: our program quoted for Exec=, our icon, the marker key.
    static std::string launcherText(const std::string& executable,
                                    const std::optional<std::string>& icon);

private:
    std::optional<std::string> writeLauncher(const std::string& path, bool replaceOurs);

    DesktopShell& shell_;
    LogLine log_;
};

} // namespace kestran
