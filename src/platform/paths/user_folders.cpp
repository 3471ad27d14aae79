#include "platform/paths/user_folders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestran {

namespace {

std::optional<std::string> absoluteVariable(const char* name)
{
    if (const char* value = std::getenv(name); value && *value == '/')
        return std::string(value);
    return std::nullopt;
}

std::optional<std::string> baseFolder(const char* variable, const char* underHome)
{
    if (auto folder = absoluteVariable(variable))
        return folder;
    if (auto home = homeFolder())
        return *home + underHome;
    return std::nullopt;
}

} // namespace

std::optional<std::string> homeFolder()
{
    if (auto home = absoluteVariable("HOME"))
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return std::string(found->pw_dir);
    return std::nullopt;
}

std::optional<std::string> configHome()
{
    return baseFolder("XDG_CONFIG_HOME", "/.config");
}
std::optional<std::string> stateHome()
{
    return baseFolder("XDG_STATE_HOME", "/.local/state");
}
std::optional<std::string> cacheHome()
{
    return baseFolder("XDG_CACHE_HOME", "/.cache");
}

FolderState folderState(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? FolderState::missing : FolderState::foreign;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() ? FolderState::ours
                                                          : FolderState::foreign;
}

bool makePrivateFolder(const std::string& path)
{
    if (path.empty())
        return false;
    if (folderState(path) == FolderState::missing) {
        const auto slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            const std::string parent = path.substr(0, slash);
            struct stat st {};
            if (::stat(parent.c_str(), &st) != 0 && !makePrivateFolder(parent))
                return false;
        }
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    if (folderState(path) != FolderState::ours)
        return false;
    return ::chmod(path.c_str(), 0700) == 0;
}

} // namespace kestran
