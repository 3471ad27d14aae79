#include "platform/desktop/desktop_shell.h"

#include "base/made.h"
#include "platform/paths/file_reader.h"
#include "platform/paths/user_folders.h"
#include "platform/resources/resource_dirs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <variant>

extern char** environ;

namespace kestran {

namespace fs = std::filesystem;

namespace {

// The file is small; anything beyond this is not a user-dirs file.
constexpr std::size_t kUserDirsLimit = 64 * 1024;

std::string readSmallFile(const std::string& path)
{
    auto read = readBoundedFile(path, {.maxBytes = kUserDirsLimit});
    auto* file = std::get_if<FileText>(&read);
    return file ? std::move(file->text) : std::string();
}

class LinuxDesktopShell final : public DesktopShell {
public:
    std::optional<std::string> desktopFolder() const override
    {
        const auto home = homeFolder();
        if (!home)
            return std::nullopt;
        const auto config = configHome();
        const std::string text = config ? readSmallFile(*config + "/user-dirs.dirs") : "";
        const std::string folder = desktopDirFromUserDirs(text, *home).value_or(*home + "/Desktop");
        std::error_code ec;
        if (!fs::is_directory(folder, ec) || fs::equivalent(folder, *home, ec))
            return std::nullopt;
        return folder;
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

    // gio with an argument list; a missing gio, a failure or a hang is silent.
    void markTrusted(const std::string& launcherPath) override
    {
        runHelper({"gio", "set", "--", launcherPath, "metadata::trusted", "true"}, kGioSeconds);
    }

    static constexpr double kGioSeconds = 3.0;
};

} // namespace

DesktopShell& DesktopShell::system()
{
    return Made<DesktopShell>::get();
}

std::unique_ptr<DesktopShell> makeLinuxDesktopShell()
{
    return std::make_unique<LinuxDesktopShell>();
}

bool runHelper(const std::vector<std::string>& argv, double timeoutSeconds)
{
    if (argv.empty())
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (auto& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    // A group of its own, so that a time-out ends whatever the helper started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int rc =
        posix_spawnp(&pid, args[0].c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;

    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        if (done < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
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
