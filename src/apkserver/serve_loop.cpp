#include "apkserver/serve_loop.h"

#include "apkserver/http_answers.h"
#include "apkserver/http_request.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <tuple>
#include <unistd.h>
#include <unordered_map>

namespace kestran {

struct ServeLoop::Connection {
    enum class Phase { reading, writing, draining, closed };

    int fd;
    std::uint32_t peer; // the IPv4 address, in network order
    Phase phase = Phase::reading;
    Instant accepted;
    Instant progressAt; // of the answer: when it last went out further
    Instant deadline;
    RequestLineReader request;
    bool peerDone = false; // the peer shut down its sending side
    std::shared_ptr<const std::string> head;
    std::shared_ptr<const Bytes> body;
    std::size_t sent = 0;
};

namespace {

// Bytes of an answer the system holds for one connection (it doubles the number); enough for a
// phone on a busy wireless network.
constexpr int kSendBuffer = 256 * 1024;

std::chrono::steady_clock::duration seconds(double s)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(s));
}

// Reads and drops whatever the peer sent; false when the connection is finished (end or error).
bool discardInput(int fd, bool& peerDone)
{
    char scrap[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n == 0) {
            peerDone = true;
            return true;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

} // namespace

std::unique_ptr<ServeLoop> ServeLoop::start(int listenFd, ServeLimits limits,
                                            std::shared_ptr<const PackageAnswer> package,
                                            std::shared_ptr<const std::string> pageAnswer,
                                            Events events, std::string& why)
{
    // Without it the thread could never be woken to stop.
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        why = std::strerror(errno);
        ::close(listenFd);
        return nullptr;
    }
    std::unique_ptr<ServeLoop> loop(new ServeLoop(listenFd, wakeFd, limits, std::move(package),
                                                  std::move(pageAnswer), std::move(events)));
    try {
        loop->thread_ = std::thread([serving = loop.get()] { serving->run(); });
    } catch (const std::system_error& e) {
        why = e.code().message();
        return nullptr;
    }
    return loop;
}

ServeLoop::ServeLoop(int listenFd, int wakeFd, ServeLimits limits,
                     std::shared_ptr<const PackageAnswer> package,
                     std::shared_ptr<const std::string> pageAnswer, Events events)
    : listenFd_(listenFd), wakeFd_(wakeFd), limits_(limits), package_(std::move(package)),
      notFound_(std::make_shared<const std::string>(notFoundAnswer())), events_(std::move(events)),
      page_(std::move(pageAnswer))
{}

ServeLoop::~ServeLoop()
{
    if (thread_.joinable()) {
        stopping_ = true;
        wake();
        thread_.join();
    }
    if (listenFd_ >= 0)
        ::close(listenFd_);
    ::close(wakeFd_);
}

void ServeLoop::wake()
{
    const std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) {
        // the counter cannot overflow from one write; nothing else can fail here
    }
}

void ServeLoop::setPage(std::shared_ptr<const std::string> pageAnswer)
{
    std::lock_guard lock(pageMutex_);
    page_ = std::move(pageAnswer);
}

void ServeLoop::closeListener()
{
    std::unique_lock lock(listenerMutex_);
    closeAsked_ = true;
    wake();
    listenerClosed_.wait(lock, [this] { return listenerGone_; });
}

void ServeLoop::closeListenerIfAsked()
{
    {
        std::lock_guard lock(listenerMutex_);
        if (!closeAsked_ || listenerGone_)
            return;
        if (listenFd_ >= 0)
            ::close(listenFd_);
        listenFd_ = -1;
        listening_ = false;
        listenerGone_ = true;
    }
    listenerClosed_.notify_all();
}

void ServeLoop::run()
{
    std::vector<pollfd> fds;
    while (!stopping_) {
        closeListenerIfAsked();
        auto now = std::chrono::steady_clock::now();
        for (auto& c : connections_) {
            if (now < c->deadline)
                continue;
            if (c->phase == Connection::Phase::reading && !c->request.empty())
                answer(*c, now); // a partial line is the request
            else
                close(*c, c->phase == Connection::Phase::writing);
        }
        std::erase_if(connections_,
                      [](const auto& c) { return c->phase == Connection::Phase::closed; });
        if (listenFd_ < 0 && connections_.empty())
            break; // stopped, and every answer is given

        // A full table never stops accepting: a connection left in the kernel's queue would
        // hold up every request behind it.
        const bool accepting = listening_ && now >= acceptPausedUntil_;
        fds.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({accepting ? listenFd_ : -1, POLLIN, 0});
        Instant wakeAt = Instant::max();
        if (listening_ && now < acceptPausedUntil_)
            wakeAt = acceptPausedUntil_;
        for (const auto& c : connections_) {
            short events = 0;
            if (c->phase == Connection::Phase::writing)
                events = short(POLLOUT | (c->peerDone ? 0 : POLLIN));
            else
                events = POLLIN;
            fds.push_back({c->fd, events, 0});
            wakeAt = std::min(wakeAt, c->deadline);
        }
        int timeout = -1;
        if (wakeAt != Instant::max()) {
            const double wait = std::chrono::duration<double>(wakeAt - now).count();
            timeout = int(std::ceil(std::max(0.0, wait) * 1000.0));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            if (listening_)
                events_.listenerFailed(std::strerror(errno));
            break;
        }
        if (stopping_)
            break;
        now = std::chrono::steady_clock::now();
        // New connections are only appended, so the first entries still match the poll list.
        const std::size_t polled = connections_.size();
        for (std::size_t i = 0; i < polled; ++i)
            if (fds[i + 2].revents)
                serviceConnection(*connections_[i], fds[i + 2].revents, now);
        if (fds[1].revents & (POLLERR | POLLNVAL)) {
            listening_ = false;
            events_.listenerFailed(std::strerror(fds[1].revents & POLLNVAL ? EBADF : EIO));
        } else if (fds[1].revents & POLLIN) {
            std::erase_if(connections_,
                          [](const auto& c) { return c->phase == Connection::Phase::closed; });
            acceptAll(now);
        }
        if (fds[0].revents) {
            std::uint64_t count;
            if (::read(wakeFd_, &count, sizeof count) < 0) {
                // already drained
            }
        }
    }
    // An answer cut off here is reset, so that the phone sees it failed.
    for (auto& c : connections_)
        close(*c, c->phase == Connection::Phase::writing);
    connections_.clear();
    {
        std::lock_guard lock(listenerMutex_);
        closeAsked_ = true;
    }
    closeListenerIfAsked();
    finished_ = true;
}

void ServeLoop::acceptAll(Instant now)
{
    for (int i = 0; i < 64; ++i) {
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK)
                return;
            if (err == EINTR || err == ECONNABORTED || err == EPROTO)
                continue;
            if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
                acceptPausedUntil_ = now + std::chrono::milliseconds(100);
                return;
            }
            listening_ = false;
            events_.listenerFailed(std::strerror(err));
            return;
        }
        // The system's own choice grows to megabytes per connection: with every place taken by
        // downloads that are never read, that is memory held and copied for nobody.
        const int sendBuffer = kSendBuffer;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        const std::uint32_t peer = from.sin_addr.s_addr;
        if (connections_.size() >= limits_.maxConnections) {
            Connection* leaving = evictable();
            close(*leaving, leaving->phase == Connection::Phase::writing);
            std::erase_if(connections_, [leaving](const auto& c) { return c.get() == leaving; });
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->peer = peer;
        c->accepted = now;
        c->deadline = now + seconds(limits_.requestDeadline);
        connections_.push_back(std::move(c));
    }
}

// One of the address that holds the most places, so that a host with one or two places (a
// phone's page and its download) keeps them while others hold many. Of that address: an
// answered connection waiting for its peer's close, then a request line not yet whole, then a
// download, each the one idle the longest (since it came in, since its answer last went out
// further). So a download in progress keeps its place against the idle ones of its own host.
ServeLoop::Connection* ServeLoop::evictable() const
{
    std::unordered_map<std::uint32_t, std::size_t> held;
    for (const auto& c : connections_)
        if (c->phase != Connection::Phase::closed)
            ++held[c->peer];
    // Smaller goes first: the most places, then the phase, then the longest idle.
    const auto order = [&held](const Connection& c) {
        const int phase = c.phase == Connection::Phase::draining  ? 0
                          : c.phase == Connection::Phase::reading ? 1
                                                                  : 2;
        const Instant since = c.phase == Connection::Phase::reading ? c.accepted : c.progressAt;
        return std::tuple(-std::ptrdiff_t(held[c.peer]), phase, since);
    };
    Connection* leaving = nullptr;
    for (const auto& c : connections_)
        if (c->phase != Connection::Phase::closed && (!leaving || order(*c) < order(*leaving)))
            leaving = c.get();
    return leaving;
}

void ServeLoop::serviceConnection(Connection& c, short revents, Instant now)
{
    switch (c.phase) {
    case Connection::Phase::reading: {
        char buffer[RequestLineReader::kLimit];
        const ssize_t n = ::recv(c.fd, buffer, c.request.room(), MSG_DONTWAIT);
        if (n > 0) {
            c.request.add(buffer, std::size_t(n));
            if (c.request.complete())
                answer(c, now);
        } else if (n == 0) {
            c.peerDone = true;
            answer(c, now); // what arrived is the whole request
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            close(c);
        }
        break;
    }
    case Connection::Phase::writing:
        if ((revents & POLLIN) && !discardInput(c.fd, c.peerDone)) {
            close(c);
            break;
        }
        if (revents & (POLLOUT | POLLERR | POLLHUP))
            sendMore(c, now);
        break;
    case Connection::Phase::draining:
        if (!discardInput(c.fd, c.peerDone) || c.peerDone)
            close(c);
        break;
    case Connection::Phase::closed:
        break;
    }
}

void ServeLoop::answer(Connection& c, Instant now)
{
    switch (routeRequest(c.request.line())) {
    case HttpRoute::package:
        c.head = std::shared_ptr<const std::string>(package_, &package_->header);
        c.body = std::shared_ptr<const Bytes>(package_, &package_->body);
        events_.download();
        break;
    case HttpRoute::page: {
        std::lock_guard lock(pageMutex_);
        c.head = page_;
        break;
    }
    case HttpRoute::notFound:
        c.head = notFound_;
        break;
    }
    c.phase = Connection::Phase::writing;
    c.progressAt = now;
    c.deadline = now + seconds(limits_.sendStall);
    sendMore(c, now);
}

void ServeLoop::sendMore(Connection& c, Instant now)
{
    const std::size_t headSize = c.head->size();
    const std::size_t total = headSize + (c.body ? c.body->size() : 0);
    while (c.sent < total) {
        iovec pieces[2];
        int count = 0;
        if (c.sent < headSize)
            pieces[count++] = {const_cast<char*>(c.head->data()) + c.sent, headSize - c.sent};
        if (c.body && !c.body->empty()) {
            const std::size_t from = c.sent > headSize ? c.sent - headSize : 0;
            pieces[count++] = {const_cast<std::uint8_t*>(c.body->data()) + from,
                               c.body->size() - from};
        }
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = std::size_t(count);
        const ssize_t n = ::sendmsg(c.fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;
            close(c);
            return;
        }
        c.sent += std::size_t(n);
        c.progressAt = now;
        c.deadline = now + seconds(limits_.sendStall);
    }
    // Closing with unread input would reset the connection and could destroy the answer on its
    // way; so the sending side is shut and the rest of the request read and dropped first.
    ::shutdown(c.fd, SHUT_WR);
    c.head.reset();
    c.body.reset();
    if (c.peerDone) {
        close(c);
        return;
    }
    c.phase = Connection::Phase::draining;
    c.deadline = now + seconds(limits_.drainTime);
}

void ServeLoop::close(Connection& c, bool abort)
{
    if (c.phase == Connection::Phase::closed)
        return;
    if (abort) {
        // A stalled answer is reset at once rather than left in the kernel's buffers.
        const linger reset{1, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ::close(c.fd);
    c.phase = Connection::Phase::closed;
}

} // namespace kestran
