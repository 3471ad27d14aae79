#include "platform/paths/file_writer.h"

#include "platform/paths/user_folders.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

constexpr char kTemporaryMark[] = ".tmp-";
constexpr std::size_t kRandomDigits = 12;

// The folder part of `target` (with its slash) and the name part.
std::pair<std::string, std::string> splitPath(const std::string& target)
{
    const std::size_t slash = target.find_last_of('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return {target.substr(0, base), target.substr(base)};
}

// Whether `fd` is still the file at `name`.
bool stillAt(int fd, const std::string& name)
{
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::lstat(name.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// "<folder>/.<name>.tmp-<12 random hex digits>": hidden, so that a file manager showing the
// folder never shows a half-written file. Locked from its creation until it is renamed or
// removed, so that a start that clears what killed writes left never takes a running one's.
int createTemporary(const std::string& target, std::string& name)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto [folder, base] = splitPath(target);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = folder + "." + base + kTemporaryMark;
        for (std::size_t i = 0; i < kRandomDigits; ++i)
            name += kDigits[random() % 16];
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return -1;
        // Between the creation and the lock a clearing start may have taken the name.
        if (::flock(fd, LOCK_EX) == 0 && stillAt(fd, name))
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

bool isTemporaryOf(const std::string& entry, const std::string& base)
{
    const std::string prefix = "." + base + kTemporaryMark;
    if (entry.size() != prefix.size() + kRandomDigits || entry.compare(0, prefix.size(), prefix))
        return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i)
        if (!((entry[i] >= '0' && entry[i] <= '9') || (entry[i] >= 'a' && entry[i] <= 'f')))
            return false;
    return true;
}

// Removes the temporary at `name` when it is a regular file of ours that no write holds.
bool removeIfStale(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool removed = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillAt(fd, name))
        removed = ::unlink(name.c_str()) == 0;
    ::close(fd);
    return removed;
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
    // Renamed while still locked: unlocked, its name could be cleared away before the rename.
    if (error == 0) {
        const unsigned flags = existing == ExistingFile::keep ? RENAME_NOREPLACE : 0;
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), flags) != 0)
            error = errno;
    }
    if (error != 0)
        ::unlink(temporary.c_str());
    // After the sync a failing close loses nothing that was written.
    ::close(fd);
    return error;
}

int removeStaleTemporaries(const std::string& path)
{
    const auto [folder, base] = splitPath(path);
    // As the settings read their folder: a link there could lead anywhere.
    const std::string named = folder.empty() ? "." : folder.substr(0, folder.size() - 1);
    if (folderState(named.empty() ? "/" : named) != FolderState::ours)
        return 0;
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(listing))
        if (isTemporaryOf(entry->d_name, base))
            removed += removeIfStale(folder + entry->d_name);
    ::closedir(listing);
    return removed;
}

int appendLine(const std::string& path, std::string_view line)
{
    const int fd =
        ::open(path.c_str(),
               O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    else if (st.st_nlink != 1)
        error = EMLINK;
    else if (st.st_uid != ::getuid())
        error = EPERM;
    else if ((st.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0)
        error = errno;
    if (error == 0) {
        char last = '\n';
        if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1)
            last = '\n';
        std::string text = last == '\n' ? "" : "\n";
        text.append(line);
        text += '\n';
        if (!writeAll(fd, text))
            error = errno ? errno : EIO;
    }
    ::close(fd);
    return error;
}

} // namespace kestran
