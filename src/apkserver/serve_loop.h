#pragma once

#include "base/bytes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestran {

// What one slow or idle peer may cost the others.
struct ServeLimits {
    double requestDeadline = 10.0; // seconds from accepting to a whole request line
    double sendStall = 30.0;       // seconds an answer may go without any progress
    double drainTime = 2.0;        // seconds of reading the rest of a request after answering
    // Enough for a crowded LAN: a place costs a descriptor and a few hundred bytes.
    std::size_t maxConnections = 256;
};

// The package answer, read once per start and shared by every download.
struct PackageAnswer {
    std::string header;
    Bytes body;
};

// The server thread: accepts on a listening socket and gives every connection exactly one
// answer, then closes it. Once the listener is closed it ends by itself after its last answer;
// destroying it ends everything at once.
class ServeLoop {
public:
    // Called on the server thread.
    struct Events {
        std::function<void()> download;
        std::function<void(const std::string&)> listenerFailed; // the system's description
    };

    // Starts serving on a listening socket, which it owns from now on. None, with the listener
    // closed and the system's description in `why`, when the thread cannot be set up.
    static std::unique_ptr<ServeLoop> start(int listenFd, ServeLimits limits,
                                            std::shared_ptr<const PackageAnswer> package,
                                            std::shared_ptr<const std::string> pageAnswer,
                                            Events events, std::string& why);
    ~ServeLoop();
    ServeLoop(const ServeLoop&) = delete;
    ServeLoop& operator=(const ServeLoop&) = delete;

    // Replaces the page answer for requests routed from now on; any thread.
    void setPage(std::shared_ptr<const std::string> pageAnswer);
    // Closes the listener and returns once it is closed; the connections already accepted keep
    // their answers.
    void closeListener();
    // Whether the thread has ended: its listener is closed and its last connection too.
    bool finished() const { return finished_; }

private:
    using Instant = std::chrono::steady_clock::time_point;
    struct Connection;

    ServeLoop(int listenFd, int wakeFd, ServeLimits limits,
              std::shared_ptr<const PackageAnswer> package,
              std::shared_ptr<const std::string> pageAnswer, Events events);
    void wake();
    void run();
    void closeListenerIfAsked();
    void acceptAll(Instant now);
    // The connection that gives its place to a new one; none only without connections.
    Connection* evictable() const;
    void serviceConnection(Connection& c, short revents, Instant now);
    void answer(Connection& c, Instant now);
    void sendMore(Connection& c, Instant now);
    void close(Connection& c, bool abort = false);

    int listenFd_;
    int wakeFd_;
    ServeLimits limits_;
    std::shared_ptr<const PackageAnswer> package_;
    std::shared_ptr<const std::string> notFound_;
    Events events_;

    std::mutex pageMutex_;
    std::shared_ptr<const std::string> page_;

    // The listener is closed on the server thread, which alone polls it; the main thread waits.
    std::mutex listenerMutex_;
    std::condition_variable listenerClosed_;
    bool closeAsked_ = false;
    bool listenerGone_ = false;

    bool listening_ = true;
    Instant acceptPausedUntil_{};
    std::vector<std::unique_ptr<Connection>> connections_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace kestran
