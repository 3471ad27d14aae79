#include "platform/desktop/login_item.h"

#include "base/made.h"
#include "platform/desktop/desktop_entry.h"
#include "platform/paths/file_reader.h"
#include "platform/paths/file_writer.h"
#include "platform/paths/user_folders.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unistd.h>

namespace kestran {

namespace {

constexpr const char* kMarker = "X-KESTRAN-Login-Item=true";
// An entry is a few hundred bytes; a bigger file of that name is not ours.
constexpr std::size_t kEntryLimit = 64 * 1024;

} // namespace

std::optional<std::string> LoginItem::defaultFolder()
{
    if (auto config = configHome())
        return *config + "/autostart";
    return std::nullopt;
}

LoginItem::LoginItem(std::optional<std::string> autostartFolder, std::string executable)
    : folder_(std::move(autostartFolder)), executable_(std::move(executable))
{}

LoginItem& LoginItem::system()
{
    return Made<LoginItem>::get();
}

std::optional<std::string> LoginItem::entryPath() const
{
    if (!folder_)
        return std::nullopt;
    return *folder_ + "/kestran.desktop";
}

std::string LoginItem::entryText(const std::string& executable)
{
    return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=KESTRAN\nExec=" +
           DesktopEntry::execArgument(executable) +
           "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n" + kMarker + "\n";
}

LoginItem::Status LoginItem::status() const
{
    const auto path = entryPath();
    if (!path)
        return Status::notRegistered;
    const auto read = readBoundedFile(*path, {.maxBytes = kEntryLimit});
    const auto* file = std::get_if<FileText>(&read);
    if (!file)
        return Status::notRegistered;
    bool ours = false, off = false;
    std::string_view rest = file->text;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        ours = ours || line == kMarker;
        off = off || line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false";
    }
    return ours && !off ? Status::enabled : Status::notRegistered;
}

std::optional<std::string> LoginItem::registerItem()
{
    const auto path = entryPath();
    if (!path)
        return std::strerror(ENOENT);
    std::error_code ec;
    std::filesystem::create_directories(*folder_, ec);
    if (const int error = writeFileAtomically(*path, entryText(executable_), 0644))
        return std::strerror(error);
    return std::nullopt;
}

std::variant<LoginItem::Folder, std::string> LoginItem::makeFolder() const
{
    if (!folder_)
        return std::string(std::strerror(ENOENT));
    std::error_code ec;
    std::filesystem::create_directories(*folder_, ec);
    if (ec)
        return ec.message();
    return Folder{*folder_};
}

std::optional<std::string> LoginItem::unregisterItem()
{
    const auto path = entryPath();
    if (path && ::unlink(path->c_str()) != 0 && errno != ENOENT)
        return std::strerror(errno);
    return std::nullopt;
}

} // namespace kestran
