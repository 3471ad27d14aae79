#include "apkserver/package_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestran {

std::optional<Bytes> readPackage(const std::string& path, std::uint64_t maxBytes)
{
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    auto content = readPackage(fd, maxBytes);
    ::close(fd);
    return content;
}

std::optional<Bytes> readPackage(int fd, std::uint64_t maxBytes)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > maxBytes)
        return std::nullopt;
    // The size is only a hint (some files report none); the end of the file is where reading
    // stops.
    Bytes content;
    content.reserve(std::size_t(st.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return content;
        if (content.size() + std::size_t(n) > maxBytes)
            return std::nullopt;
        content.insert(content.end(), chunk, chunk + n);
    }
}

} // namespace kestran
