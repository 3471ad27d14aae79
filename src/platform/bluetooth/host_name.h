#pragma once

#include <memory>
#include <string>

namespace kestran {

class HostNameWatch;

// The computer's name as the phones see it: hostnamed's pretty host name where one is set, else
// its static host name, else the kernel's host name; empty when the system has none. hostnamed
// (on the system bus, or the bus at `systemBus`) is asked once, at creation, and followed as it
// reports changes. Main thread; the changes need a running Qt event loop.
class HostName {
public:
    explicit HostName(const std::string& systemBus = {});
    ~HostName();
    HostName(const HostName&) = delete;
    HostName& operator=(const HostName&) = delete;

    std::string current() const;

private:
    std::unique_ptr<HostNameWatch> watch_;
};

} // namespace kestran
