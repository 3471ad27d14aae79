#include "loopback_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestran {

LoopbackClient::LoopbackClient(int port, const LoopbackOptions& options)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    timeval tv{};
    tv.tv_sec = time_t(options.receiveTimeout);
    tv.tv_usec = suseconds_t((options.receiveTimeout - double(tv.tv_sec)) * 1e6);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (options.receiveBuffer > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer,
                     sizeof options.receiveBuffer);
    // The port is still chosen by connect, as without the bind.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(std::uint16_t(port));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (inet_pton(AF_INET, options.source.c_str(), &from.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
        close();
}

LoopbackClient::~LoopbackClient()
{
    close();
}

void LoopbackClient::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool LoopbackClient::send(const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

std::optional<std::string> LoopbackClient::readSome(std::size_t size)
{
    std::string buffer(size, '\0');
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer.data(), size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == ECONNRESET)
            return std::string();
        if (n < 0)
            return std::nullopt;
        buffer.resize(std::size_t(n));
        return buffer;
    }
}

std::optional<std::string> LoopbackClient::readToEnd()
{
    std::string all;
    for (;;) {
        auto piece = readSome(65536);
        if (!piece)
            return std::nullopt;
        if (piece->empty())
            return all;
        all += *piece;
    }
}

std::optional<std::string> roundTrip(int port, const std::string& request,
                                     const LoopbackOptions& options)
{
    LoopbackClient client(port, options);
    if (!client.connected() || !client.send(request))
        return std::nullopt;
    ::shutdown(client.fd(), SHUT_WR);
    return client.readToEnd();
}

std::string bodyOf(const std::string& answer)
{
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? answer : answer.substr(end + 4);
}

int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof where;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size) == 0)
        port = ntohs(where.sin_port);
    ::close(fd);
    return port;
}

std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace kestran
