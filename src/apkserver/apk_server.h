#pragma once

#include "apkserver/serve_loop.h"
#include "base/signal.h"
#include "platform/loop/main_queue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

class Clock;
class Timer;

// What the server reaches outside itself.
struct ApkServerServices {
    MainQueue& main;
    Clock& clock;
    std::function<std::optional<std::string>()> packagePath;  // the Android package, when supplied
    std::function<std::optional<std::string>()> localAddress; // the address for the page's URL
    std::function<void(const std::string&)> log;
};

struct ApkServerConfig {
    std::string bindAddress = "0.0.0.0";
    int port = 8765; // any free port when this one cannot be had
    double lifetime = 900.0;
    ServeLimits limits;
};

// The small HTTP server that hands the Android app to a phone on the local network, run while
// the Android setup sheet is on screen. Main thread only; the answers are given on a thread of
// its own.
class ApkServer {
public:
    explicit ApkServer(ApkServerServices services, ApkServerConfig config = {});
    ~ApkServer();
    ApkServer(const ApkServer&) = delete;
    ApkServer& operator=(const ApkServer&) = delete;

    // The program's, as its owner made it.
    static ApkServer& shared();
    // What the application's serves with: its Android package from the resources, the address
    // of this machine on the LAN, the log.
    static ApkServerServices application(MainQueue& main, Clock& clock);
    static std::optional<std::string> localIPv4();

    // Starts serving, unless it already does (then not even `error` is cleared).
    void start();
    // Stops serving: the listener closes, answers already begun run to their end; `downloads`
    // and `error` stay.
    void stop();

    Signal<> willChange;
    // "http://<address>:<port>/" while the listener is ready.
    Published<std::optional<std::string>> url{&willChange, std::nullopt};
    // Package downloads since the server was created.
    Published<std::int64_t> downloads{&willChange, 0};
    // The last localised start or listener error.
    Published<std::optional<std::string>> error{&willChange, std::nullopt};

    // The SHA-256 of the package served, in lower-case hex; empty before the first start.
    const std::string& packageSha256() const { return packageSha256_; }

private:
    // What the server thread reports, collected until the main thread picks it up.
    struct Mailbox {
        std::mutex mutex;
        std::int64_t downloads = 0;
        std::optional<std::string> failure;
    };

    std::shared_ptr<const std::string> buildPage() const;
    void collectReports();

    ApkServerServices s_;
    ApkServerConfig config_;
    std::unique_ptr<ServeLoop> loop_;
    // Stopped, still giving the answers they had begun.
    std::vector<std::unique_ptr<ServeLoop>> finishing_;
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    std::unique_ptr<Timer> mailTimer_;
    Cancellable stopWork_;
    std::string packageSha256_;
    std::uint64_t generation_ = 0;
    double lastDownloadLog_;
    ScopedConnection languageWatch_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace kestran
