#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace kestran {

class X11Probe;

// X11 tells whether the monitors are powered (DPMS) only when asked: a thread of its own asks
// every second, so that the main thread never waits on the display for it, and each change is
// reported on the main thread. Made and ended on the main thread.
class DisplayPowerWatch {
public:
    DisplayPowerWatch(X11Probe& probe, std::function<void(bool on)> changed);
    ~DisplayPowerWatch();
    DisplayPowerWatch(const DisplayPowerWatch&) = delete;
    DisplayPowerWatch& operator=(const DisplayPowerWatch&) = delete;

    // Any thread; none where the display has no DPMS.
    std::optional<bool> displayOn() const;

private:
    void run();

    X11Probe& probe_;
    std::function<void(bool on)> changed_;
    QObject mainThread_;
    std::atomic<int> on_{-1};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace kestran
