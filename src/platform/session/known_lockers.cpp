#include "platform/session/known_lockers.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>

namespace kestran::KnownLockers {

namespace {

struct Known {
    std::string_view program;
    Kind kind;
};

constexpr std::array kKnown = {
    Known{"i3lock", Kind::locker},
    Known{"slock", Kind::locker},
    Known{"xsecurelock", Kind::locker},
    Known{"xtrlock", Kind::locker},
    // xscreensaver 6 holds the grab in its daemon, draws in xscreensaver-gfx and asks for the
    // password in xscreensaver-auth.
    Known{"xscreensaver", Kind::xscreensaver},
    Known{"xscreensaver-gfx", Kind::xscreensaver},
    Known{"xscreensaver-auth", Kind::xscreensaver},
};

std::string fileName(std::string path)
{
    // A program replaced while it runs (a package upgrade) reads "… (deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::optional<Kind> kindOf(std::string_view program)
{
    for (const auto& known : kKnown) {
        if (known.program == program)
            return known.kind;
    }
    return std::nullopt;
}

std::optional<std::string> programOf(pid_t pid, const std::string& proc)
{
    if (pid <= 0)
        return std::nullopt;
    const std::string folder = proc + "/" + std::to_string(pid);
    std::array<char, 4096> target{};
    const ssize_t length = readlink((folder + "/exe").c_str(), target.data(), target.size() - 1);
    if (length > 0)
        return fileName(std::string(target.data(), std::size_t(length)));
    if (errno != EACCES && errno != EPERM)
        return std::nullopt;
    std::ifstream comm(folder + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name.empty())
        return std::nullopt;
    return name;
}

} // namespace kestran::KnownLockers
