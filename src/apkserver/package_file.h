#pragma once

#include "base/bytes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestran {

// Larger than any Android package we would hand out, small enough to hold in memory.
inline constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

// The whole Android package, read with plain system calls. None when the path names no regular
// file (checked on the opened file, so a folder, a FIFO or a device is refused before any read),
// when the file is larger than `maxBytes`, or when a read fails.
std::optional<Bytes> readPackage(const std::string& path,
                                 std::uint64_t maxBytes = kMaxPackageBytes);
// The same for a descriptor already open; it stays open.
std::optional<Bytes> readPackage(int fd, std::uint64_t maxBytes);

} // namespace kestran
