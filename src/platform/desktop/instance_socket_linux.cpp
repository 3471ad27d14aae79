#include "platform/desktop/instance_socket.h"

#include "platform/paths/user_folders.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestran {

namespace {

// Only a folder of our own that nobody else may enter: anyone who can write there could stand
// in for us.
bool privateFolder(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

std::optional<std::string> socketIn(const std::string& folder)
{
    const std::string path = folder + "/kestran.sock";
    if (path.size() >= sizeof(sockaddr_un{}.sun_path))
        return std::nullopt;
    return path;
}

} // namespace

std::optional<std::string> instanceSocketPath()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        if (privateFolder(runtime))
            if (auto path = socketIn(runtime))
                return path;
    }
    // No private runtime folder: one of our own, so that the guard is always there.
    const auto cache = cacheHome();
    if (!cache)
        return std::nullopt;
    const std::string folder = *cache + "/kestran";
    if (!makePrivateFolder(folder) || !privateFolder(folder))
        return std::nullopt;
    return socketIn(folder);
}

bool peerIsCurrentUser(int socketDescriptor)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        size != sizeof peer)
        return false;
    return peer.uid == ::getuid();
}

InstanceLock::InstanceLock(const std::string& path)
{
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::taken;
        return;
    }
    state_ = errno == EWOULDBLOCK ? State::heldByAnother : State::unavailable;
    ::close(fd_);
    fd_ = -1;
}

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace kestran
