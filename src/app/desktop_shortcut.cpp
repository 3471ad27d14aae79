#include "app/desktop_shortcut.h"

#include "app/l10n.h"
#include "app/log.h"
#include "platform/desktop/desktop_shell.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kestran {

namespace {

// A launcher is a few hundred bytes; a bigger file of that name is not ours.
constexpr std::streamsize kLauncherLimit = 64 * 1024;

// The escapes of a desktop-entry string value.
std::string escapeValue(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string errnoText(int error)
{
    return std::strerror(error);
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

DesktopShortcut::DesktopShortcut(DesktopShell& shell, LogLine log)
    : shell_(shell), log_(log ? std::move(log) : LogLine(&Log::write))
{}

DesktopShortcut& DesktopShortcut::shared()
{
    static DesktopShortcut shortcut(DesktopShell::system());
    return shortcut;
}

std::optional<std::string> DesktopShortcut::url() const
{
    if (auto folder = shell_.desktopFolder())
        return *folder + "/" + kFileName;
    return std::nullopt;
}

bool DesktopShortcut::exists() const
{
    const auto url = this->url();
    if (!url)
        return false;
    const std::string& path = *url;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::ifstream in(path, std::ios::binary);
    std::string text(kLauncherLimit, '\0');
    in.read(text.data(), kLauncherLimit);
    text.resize(std::size_t(in.gcount()));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line == kMarker)
            return true;
        start = end + 1;
    }
    return false;
}

std::optional<std::string> DesktopShortcut::create()
{
    // The folder is never made: without one the user does not want files on the desktop.
    const auto folder = shell_.desktopFolder();
    if (!folder) {
        log_(L("ЯРЛЫК: не создан — нет папки рабочего стола"));
        return L("Ярлык не создан: нет папки рабочего стола");
    }
    const std::string path = *folder + "/" + kFileName;
    struct stat st {};
    const bool taken = ::lstat(path.c_str(), &st) == 0;
    if (taken && !exists())
        return L("На рабочем столе уже есть «KESTRAN.desktop» — не трогаю");
    if (auto failure = writeLauncher(*folder, path, taken))
        return L("Ярлык не создан: %@", *failure);
    shell_.markTrusted(path);
    log_(L("ЯРЛЫК: создан на рабочем столе"));
    return std::nullopt;
}

void DesktopShortcut::remove()
{
    if (!exists())
        return;
    ::unlink(url()->c_str());
    log_(L("ЯРЛЫК: убран с рабочего стола"));
}

// Written whole under a temporary name and renamed into place, so that the name only ever holds
// a complete launcher with its marker (or someone else's file). Only our own launcher is
// replaced; a file that appeared there meanwhile is left standing.
std::optional<std::string> DesktopShortcut::writeLauncher(const std::string& folder,
                                                          const std::string& path, bool replaceOurs)
{
    std::string temp = folder + "/.KESTRAN.desktop.XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return errnoText(errno);
    const std::string text = launcherText(shell_.executablePath(), shell_.iconPath());
    int error = 0;
    // File managers run a trusted launcher only when it is executable.
    if (!writeAll(fd, text) || ::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0)
        error = errno ? errno : EIO;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0) {
        const unsigned flags = replaceOurs ? 0 : RENAME_NOREPLACE;
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), flags) != 0)
            error = errno;
    }
    if (error != 0) {
        ::unlink(temp.c_str());
        return errnoText(error);
    }
    return std::nullopt;
}

std::string DesktopShortcut::launcherText(const std::string& executable,
                                          const std::optional<std::string>& icon)
{
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n"
                       "Name=KESTRAN\n";
    text += "Exec=" + execArgument(executable) + "\n";
    if (icon)
        text += "Icon=" + escapeValue(*icon) + "\n";
    text += "Terminal=false\n";
    text += std::string(kMarker) + "\n";
    return text;
}

std::string DesktopShortcut::execArgument(const std::string& argument)
{
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escapeValue(quoted);
}

} // namespace kestran
