#include "platform/resources/resource_dirs.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace kestran {

std::string resourceDir()
{
    if (const char* env = std::getenv("KESTRAN_RESOURCES"); env && *env)
        return env;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path installed = exe.parent_path().parent_path() / "share" / "kestran";
        if (fs::is_directory(installed, ec))
            return installed.string();
    }
    return KESTRAN_SOURCE_RESOURCES;
}

std::optional<std::string> resourcePath(const std::string& name, const std::string& ext)
{
    const fs::path p = fs::path(resourceDir()) / (name + "." + ext);
    std::error_code ec;
    if (fs::is_regular_file(p, ec))
        return p.string();
    return std::nullopt;
}

} // namespace kestran
