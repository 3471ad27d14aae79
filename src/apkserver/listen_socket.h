#pragma once

#include <string>

namespace kestran {

// A non-blocking TCP listening socket on an IPv4 address and port (0: any free port), or -1
// with the system's description in `error`.
int openListener(const std::string& address, int port, std::string& error);
// The port a listening socket is bound to, or 0.
int boundPort(int fd);

} // namespace kestran
