#include "app/desktop_shortcut.h"

#include "app/l10n.h"
#include "app/log.h"
#include "base/made.h"
#include "platform/desktop/desktop_entry.h"
#include "platform/desktop/desktop_shell.h"
#include "platform/paths/file_reader.h"
#include "platform/paths/file_writer.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace kestran {

namespace {

// A launcher is a few hundred bytes; a bigger file of that name is not ours.
constexpr std::size_t kLauncherLimit = 64 * 1024;

} // namespace

DesktopShortcut::DesktopShortcut(DesktopShell& shell, LogLine log)
    : shell_(shell), log_(log ? std::move(log) : LogLine(&Log::write))
{}

DesktopShortcut& DesktopShortcut::shared()
{
    return Made<DesktopShortcut>::get();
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
    const auto read = readBoundedFile(*url, {.maxBytes = kLauncherLimit});
    const auto* file = std::get_if<FileText>(&read);
    if (!file)
        return false;
    const std::string& text = file->text;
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
    if (auto failure = writeLauncher(path, taken))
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
std::optional<std::string> DesktopShortcut::writeLauncher(const std::string& path, bool replaceOurs)
{
    // File managers run a trusted launcher only when it is executable.
    const int error =
        writeFileAtomically(path, launcherText(shell_.executablePath(), shell_.iconPath()), 0755,
                            replaceOurs ? ExistingFile::replace : ExistingFile::keep);
    if (error != 0)
        return std::string(std::strerror(error));
    return std::nullopt;
}

std::string DesktopShortcut::launcherText(const std::string& executable,
                                          const std::optional<std::string>& icon)
{
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n"
                       "Name=KESTRAN\n";
    text += "Exec=" + DesktopEntry::execArgument(executable) + "\n";
    if (icon)
        text += "Icon=" + DesktopEntry::value(*icon) + "\n";
    text += "Terminal=false\n";
    text += std::string(kMarker) + "\n";
    return text;
}

} // namespace kestran
