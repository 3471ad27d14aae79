#include "platform/desktop/login_item.h"

#include "platform/desktop/desktop_shell.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace kestran {

namespace {

constexpr const char* kMarker = "X-KESTRAN-Login-Item=true";

// An Exec argument: quoted, with the characters the desktop-entry rules reserve escaped, then
// escaped once more as a string value.
std::string execArgument(const std::string& argument)
{
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else
            value += c;
    }
    return value;
}

std::string autostartFolder()
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::string(config) + "/autostart";
    const char* home = std::getenv("HOME");
    return std::string(home && *home == '/' ? home : "/") + "/.config/autostart";
}

} // namespace

LoginItem::LoginItem(std::string autostartFolder, std::string executable)
    : folder_(std::move(autostartFolder)), executable_(std::move(executable))
{}

LoginItem& LoginItem::system()
{
    static LoginItem item(autostartFolder(), DesktopShell::system().executablePath());
    return item;
}

std::string LoginItem::entryText(const std::string& executable)
{
    return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=KESTRAN\nExec=" +
           execArgument(executable) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n" +
           kMarker + "\n";
}

LoginItem::Status LoginItem::status() const
{
    std::ifstream in(entryPath());
    if (!in)
        return Status::notRegistered;
    bool ours = false, off = false;
    std::string line;
    while (std::getline(in, line)) {
        ours = ours || line == kMarker;
        off = off || line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false";
    }
    return ours && !off ? Status::enabled : Status::notRegistered;
}

std::optional<std::string> LoginItem::registerItem()
{
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    const std::string path = entryPath();
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::strerror(errno);
    const std::string text = entryText(executable_);
    int error = 0;
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size()) || ::fsync(fd) != 0)
        error = errno ? errno : EIO;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return std::strerror(error);
    }
    return std::nullopt;
}

std::optional<std::string> LoginItem::unregisterItem()
{
    if (::unlink(entryPath().c_str()) != 0 && errno != ENOENT)
        return std::strerror(errno);
    return std::nullopt;
}

} // namespace kestran
