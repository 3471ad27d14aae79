#pragma once

#include <optional>
#include <string>

namespace kestran {

// Where the running instance listens for later launches: a socket in $XDG_RUNTIME_DIR, the
// user's private runtime folder; none when the session has no such folder.
std::optional<std::string> instanceSocketPath();

// True when the process at the other end of a connected local socket runs as this user.
bool peerIsCurrentUser(int socketDescriptor);

} // namespace kestran
