#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestran {

// What the desktop shortcut needs of the user's desktop: where the Desktop folder is, what to
// launch, which icon to show and how to make the file manager trust a launcher.
class DesktopShell {
public:
    virtual ~DesktopShell() = default;

    // The XDG Desktop folder of the user; none when the user has none: it does not exist, or
    // it is set to the home folder (the way xdg-user-dirs turns it off).
    virtual std::optional<std::string> desktopFolder() const = 0;
    // The absolute path of the running program.
    virtual std::string executablePath() const = 0;
    // The application icon to show on the launcher, when the resources have one.
    virtual std::optional<std::string> iconPath() const = 0;
    // Marks a launcher as trusted so that the file manager runs it without asking; the outcome
    // is not reported, and a helper that hangs is given up after a few seconds.
    virtual void markTrusted(const std::string& launcherPath) = 0;

    // The program's, as its owner made it.
    static DesktopShell& system();
};

// The shell of this Linux session.
std::unique_ptr<DesktopShell> makeLinuxDesktopShell();

// Runs a helper program (found on PATH) with an argument list and no shell, its input and output
// on /dev/null, in a process group of its own. False when it could not start or ran longer than
// `timeoutSeconds`; the whole group is then killed, so that no caller waits without a bound and
// nothing it started lives on.
bool runHelper(const std::vector<std::string>& argv, double timeoutSeconds);

// The Desktop folder named by the text of "user-dirs.dirs" (XDG_DESKTOP_DIR="$HOME/..." or an
// absolute path, with backslash escapes), or none when the text names none.
std::optional<std::string> desktopDirFromUserDirs(std::string_view text, const std::string& home);

} // namespace kestran
