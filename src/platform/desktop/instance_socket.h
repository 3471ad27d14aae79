#pragma once

#include <optional>
#include <string>

namespace kestran {

// Where the running instance listens for later launches: a socket in $XDG_RUNTIME_DIR when that
// is the user's private runtime folder, else in a private folder of ours under the user's cache
// folder; none only without a home folder.
std::optional<std::string> instanceSocketPath();

// True when the process at the other end of a connected local socket runs as this user.
bool peerIsCurrentUser(int socketDescriptor);

// The guard of the one running instance: an exclusive lock on a file beside the socket, held
// until this object goes (or the process ends, also by a crash).
class InstanceLock {
public:
    enum class State { taken, heldByAnother, unavailable };

    explicit InstanceLock(const std::string& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }

private:
    int fd_ = -1;
    State state_ = State::unavailable;
};

} // namespace kestran
