#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace kestran {

// A regular file opened for reading without waiting on it or following a link at its name: a
// FIFO, a device, a folder or a symbolic link is refused before anything is read, and so is a file
// larger than the caller's bound.
class RegularFile {
public:
    enum class Refusal { missing, notRegular, tooLarge, unreadable };

    static std::variant<RegularFile, Refusal> open(const std::filesystem::path& path,
                                                   std::uint64_t maxBytes);
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&&) = delete;
    RegularFile(const RegularFile&) = delete;

    int fd() const { return fd_; }
    std::uint64_t size() const { return size_; }
    // The whole content; none on a read error or when the file changed size meanwhile.
    std::optional<std::string> readAll() const;
    // `bytes` bytes from `offset` into `into`; false on a read error or a file cut short.
    bool readAt(std::uint64_t offset, void* into, std::size_t bytes) const;

private:
    RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    int fd_;
    std::uint64_t size_;
};

} // namespace kestran
