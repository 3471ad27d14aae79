#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kestran {

// The ids and capabilities of a process, as its /proc/<pid>/status tells them.
struct ProcessCredentials {
    pid_t parent = 0;
    std::array<uid_t, 3> uids{}; // real, effective, saved
    std::array<gid_t, 3> gids{};
    std::uint64_t permitted = 0; // CapPrm
};

// None where a line it needs is missing or not a number.
std::optional<ProcessCredentials> parseProcessStatus(std::string_view status);

// The permitted set of a file's security.capability attribute (vfs_cap_data, revisions 1 to 3);
// none for anything else.
std::optional<std::uint64_t> filePermittedCapabilities(std::span<const std::uint8_t> attribute);

} // namespace kestran
