#include "platform/desktop/desktop_shell.h"

#include "platform/resources/resource_dirs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestran {

namespace fs = std::filesystem;

namespace {

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::string configFolder(const std::string& home)
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return config;
    return home + "/.config";
}

// The file is small; anything beyond this is not a user-dirs file.
constexpr std::streamsize kUserDirsLimit = 64 * 1024;

std::string readSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text(kUserDirsLimit, '\0');
    in.read(text.data(), kUserDirsLimit);
    text.resize(std::size_t(in.gcount()));
    return text;
}

class LinuxDesktopShell final : public DesktopShell {
public:
    std::string desktopFolder() const override
    {
        const std::string home = homeFolder();
        const std::string text = readSmallFile(configFolder(home) + "/user-dirs.dirs");
        if (auto dir = desktopDirFromUserDirs(text, home))
            return *dir;
        return home + "/Desktop";
    }

    std::string executablePath() const override
    {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        return ec ? std::string() : exe.string();
    }

    std::optional<std::string> iconPath() const override
    {
        if (auto svg = resourcePath("icons/kestran", "svg"))
            return svg;
        return resourcePath("icons/kestran", "png");
    }

    // gio with an argument list, its output discarded; a missing gio or a failure is silent.
    void markTrusted(const std::string& launcherPath) override
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string path = launcherPath;
        char* argv[] = {const_cast<char*>("gio"),
                        const_cast<char*>("set"),
                        const_cast<char*>("--"),
                        path.data(),
                        const_cast<char*>("metadata::trusted"),
                        const_cast<char*>("true"),
                        nullptr};
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "gio", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
};

} // namespace

DesktopShell& DesktopShell::system()
{
    static LinuxDesktopShell shell;
    return shell;
}

// Read as the desktop's own libraries read it: no shell, "$HOME" only at the start, a backslash
// takes the next character literally, the last line naming the folder wins.
std::optional<std::string> desktopDirFromUserDirs(std::string_view text, const std::string& home)
{
    std::optional<std::string> found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;

        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            continue;
        line.remove_prefix(first);
        constexpr std::string_view key = "XDG_DESKTOP_DIR";
        if (!line.starts_with(key))
            continue;
        line.remove_prefix(key.size());
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        if (!line.starts_with('='))
            continue;
        line.remove_prefix(1);
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        if (!line.starts_with('"'))
            continue;
        line.remove_prefix(1);

        std::string dir;
        if (line.starts_with("$HOME")) {
            line.remove_prefix(5);
            if (!line.empty() && line[0] != '/' && line[0] != '"')
                continue;
            dir = home;
        } else if (!line.starts_with('/')) {
            continue;
        }
        bool closed = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c == '\\' && i + 1 < line.size())
                c = line[++i];
            dir += c;
        }
        if (!closed)
            continue;
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        found = dir;
    }
    return found;
}

} // namespace kestran
