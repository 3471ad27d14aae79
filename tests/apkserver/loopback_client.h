#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kestran {

// One blocking TCP connection to 127.0.0.1 for tests, with a receive time-out so that no test
// can hang.
class LoopbackClient {
public:
    explicit LoopbackClient(int port, double receiveTimeout = 30.0);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool send(const std::string& data);
    // Everything until the server closes; none when the time-out passes first.
    std::optional<std::string> readToEnd();
    // Reads up to `size` bytes, none at the time-out; empty at the end of the stream.
    std::optional<std::string> readSome(std::size_t size);
    void close();

private:
    int fd_ = -1;
};

// One whole exchange: sends the request, ends the sending side, returns the answer.
std::optional<std::string> roundTrip(int port, const std::string& request);

// The body of an answer (after the blank line), or the whole text when there is none.
std::string bodyOf(const std::string& answer);

// A TCP port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();

// The number of open descriptors of this process.
std::size_t openDescriptors();

} // namespace kestran
