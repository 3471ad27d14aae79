#include "platform/paths/file_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestran {

namespace {

class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

ReadRefusal unreadable(int error)
{
    return {ReadRefusal::Kind::unreadable, error};
}

} // namespace

std::variant<FileText, ReadRefusal> readBoundedFile(const std::string& path, ReadBounds bounds)
{
    // Non-blocking: opening a FIFO for reading would wait for a writer for ever.
    const OpenFile file(
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (file.fd() < 0) {
        if (errno == ENOENT)
            return ReadRefusal{ReadRefusal::Kind::missing};
        if (errno == ELOOP)
            return ReadRefusal{ReadRefusal::Kind::notRegularFile};
        return unreadable(errno);
    }
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0)
        return unreadable(errno);
    if (!S_ISREG(st.st_mode) || (st.st_nlink != 1 && !bounds.otherNames))
        return ReadRefusal{ReadRefusal::Kind::notRegularFile};
    if (bounds.ownFileOnly && st.st_uid != ::getuid())
        return ReadRefusal{ReadRefusal::Kind::notOwned};
    FileText read;
    if (std::uint64_t(st.st_size) > bounds.maxBytes) {
        if (!bounds.keepEnd)
            return ReadRefusal{ReadRefusal::Kind::tooLarge};
        if (::lseek(file.fd(), off_t(std::uint64_t(st.st_size) - bounds.maxBytes), SEEK_SET) < 0)
            return unreadable(errno);
        read.cut = true;
    }
    read.text.reserve(std::min<std::uint64_t>(std::uint64_t(st.st_size), bounds.maxBytes));
    // The file may grow while it is read: the bound holds whatever the size said.
    char buffer[65536];
    for (;;) {
        const std::size_t room = bounds.maxBytes - read.text.size() + (bounds.keepEnd ? 0 : 1);
        if (room == 0)
            break;
        const ssize_t n = ::read(file.fd(), buffer, std::min(sizeof buffer, room));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unreadable(errno);
        if (n == 0)
            break;
        read.text.append(buffer, std::size_t(n));
        if (read.text.size() > bounds.maxBytes)
            return ReadRefusal{ReadRefusal::Kind::tooLarge};
    }
    return read;
}

} // namespace kestran
