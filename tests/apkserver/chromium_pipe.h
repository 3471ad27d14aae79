#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestran {

// Headless Chromium driven over its DevTools pipe (descriptors 3 and 4 of the browser), for tests
// of pages served on loopback. Every wait is bounded; the browser is killed with the object.
class ChromiumPipe {
public:
    static constexpr const char* kBinary = "/usr/bin/chromium";

    // Starts the browser with a profile in `profileDir`.
    explicit ChromiumPipe(const std::string& profileDir);
    ~ChromiumPipe();
    ChromiumPipe(const ChromiumPipe&) = delete;
    ChromiumPipe& operator=(const ChromiumPipe&) = delete;

    bool started() const { return pid_ > 0; }
    // Sends a command (to a page session when `session` is not empty) and returns its result.
    std::optional<nlohmann::json> call(const std::string& method, nlohmann::json params = {},
                                       const std::string& session = {});
    // Waits for an event whose method is `method` and for which `accept` holds.
    std::optional<nlohmann::json>
    waitForEvent(const std::string& method,
                 const std::function<bool(const nlohmann::json&)>& accept, double timeout);

private:
    std::optional<nlohmann::json> readMessage(double timeout);

    pid_t pid_ = -1;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    int nextId_ = 1;
    std::string buffer_;
    std::vector<nlohmann::json> events_;
};

} // namespace kestran
