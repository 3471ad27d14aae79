#include "facenet/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestran {

std::variant<RegularFile, RegularFile::Refusal> RegularFile::open(const std::filesystem::path& path,
                                                                  std::uint64_t maxBytes)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) {
        if (errno == ELOOP)
            return Refusal::notRegular;
        return errno == ENOENT || errno == ENOTDIR ? Refusal::missing : Refusal::unreadable;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Refusal::unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Refusal::notRegular;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxBytes) {
        ::close(fd);
        return Refusal::tooLarge;
    }
    return RegularFile(fd, size);
}

RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), size_(other.size_)
{
    other.fd_ = -1;
}

RegularFile::~RegularFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool RegularFile::readAt(std::uint64_t offset, void* into, std::size_t bytes) const
{
    auto* to = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < bytes) {
        const auto n = ::pread(fd_, to + done, bytes - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> RegularFile::readAll() const
{
    std::string text(size_, '\0');
    if (!readAt(0, text.data(), text.size()))
        return std::nullopt;
    const std::size_t done = text.size();
    char extra = 0;
    if (::pread(fd_, &extra, 1, static_cast<off_t>(done)) != 0)
        return std::nullopt;
    return text;
}

} // namespace kestran
