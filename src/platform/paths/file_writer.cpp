#include "platform/paths/file_writer.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace kestran {

bool writeAll(int fd, std::string_view data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

namespace {

// "<folder>/.<name>.tmp-<12 random hex digits>": hidden, so that a file manager showing the
// folder never shows a half-written file.
int createTemporary(const std::string& target, std::string& name)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    const std::size_t slash = target.find_last_of('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = target.substr(0, base) + "." + target.substr(base) + ".tmp-";
        for (int i = 0; i < 12; ++i)
            name += kDigits[random() % 16];
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

int writeFileAtomically(const std::string& path, std::string_view data, mode_t mode,
                        ExistingFile existing)
{
    std::string temporary;
    const int fd = createTemporary(path, temporary);
    if (fd < 0)
        return errno ? errno : EEXIST;
    int error = 0;
    // fchmod, unlike the mode given to open, is not cut by the umask.
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, data) || ::fsync(fd) != 0)
        error = errno ? errno : EIO;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0) {
        const unsigned flags = existing == ExistingFile::keep ? RENAME_NOREPLACE : 0;
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), flags) != 0)
            error = errno;
    }
    if (error != 0)
        ::unlink(temporary.c_str());
    return error;
}

} // namespace kestran
