#include "platform/bluetooth/notify_socket.h"

#include <QObject>

#include <array>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace kestran {

std::unique_ptr<NotifySocket> NotifySocket::open(Events events)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return nullptr;
    return std::unique_ptr<NotifySocket>(new NotifySocket(pair[0], pair[1], std::move(events)));
}

NotifySocket::NotifySocket(int ours, int far, Events events)
    : ours_(ours), far_(far), events_(std::move(events)), readable_(ours, QSocketNotifier::Read),
      writable_(ours, QSocketNotifier::Write)
{
    writable_.setEnabled(false);
    QObject::connect(&readable_, &QSocketNotifier::activated, [this] { onReadable(); });
    QObject::connect(&writable_, &QSocketNotifier::activated, [this] {
        writable_.setEnabled(false);
        events_.writable();
    });
}

NotifySocket::~NotifySocket()
{
    readable_.setEnabled(false);
    writable_.setEnabled(false);
    ::close(ours_);
    if (far_ >= 0)
        ::close(far_);
}

int NotifySocket::takeFarEnd()
{
    return std::exchange(far_, -1);
}

NotifySocket::Sent NotifySocket::send(const Bytes& packet)
{
    if (::send(ours_, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
        static_cast<ssize_t>(packet.size()))
        return Sent::sent;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        writable_.setEnabled(true);
        return Sent::full;
    }
    return Sent::failed;
}

// bluetoothd sends nothing on this socket: whatever comes is dropped, and the end of it (or an
// error) is the far end closing.
void NotifySocket::onReadable()
{
    std::array<char, 512> discard;
    for (;;) {
        const ssize_t n = ::recv(ours_, discard.data(), discard.size(), MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        readable_.setEnabled(false);
        writable_.setEnabled(false);
        events_.closed();
        return;
    }
}

} // namespace kestran
