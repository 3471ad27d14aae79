#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kestran {

struct LoopbackOptions {
    // The local address: loopback takes any 127.x.y.z, so each one stands for another host.
    std::string source = "127.0.0.1";
    double receiveTimeout = 30.0;
    int receiveBuffer = 0; // bytes; 0 keeps the system's choice
};

// One blocking TCP connection to 127.0.0.1 for tests, with a receive time-out so that no test
// can hang.
class LoopbackClient {
public:
    explicit LoopbackClient(int port, const LoopbackOptions& options = {});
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
std::optional<std::string> roundTrip(int port, const std::string& request,
                                     const LoopbackOptions& options = {});

// The body of an answer (after the blank line), or the whole text when there is none.
std::string bodyOf(const std::string& answer);

// A TCP port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();

// The number of open descriptors of this process.
std::size_t openDescriptors();

} // namespace kestran
