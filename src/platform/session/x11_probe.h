#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kestran {

// Reads of an X11 display on a connection of its own, safe from any thread.
class X11Probe {
public:
    // Empty name: $DISPLAY. Without a display every read answers none.
    explicit X11Probe(const std::string& displayName);
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    // Seconds since the last input (XScreenSaver extension).
    std::optional<double> idleSeconds();
    // Whether the monitors are powered on (DPMS); none without DPMS.
    std::optional<bool> displayOn();
    // Resets the screen saver and wakes the monitors.
    void reset();

private:
    std::mutex mutex_;
    void* display_ = nullptr;
    bool hasScreenSaver_ = false;
    bool hasDpms_ = false;
};

// Raw XInput2 key, button and motion events of the whole display, grabs or not, read on the main
// thread.
class X11InputMonitor {
public:
    enum class Event { leftButton, motion, key, modifierKey };
    using Handler = void (*)(void* context, Event event);

    X11InputMonitor(const std::string& displayName, Handler handler, void* context);
    ~X11InputMonitor();
    X11InputMonitor(const X11InputMonitor&) = delete;
    X11InputMonitor& operator=(const X11InputMonitor&) = delete;

    // False when there is no display or it lacks XInput 2.
    bool ok() const { return ok_; }
    // The connection's file descriptor, to watch for readability.
    int fd() const;
    // Reads and dispatches every queued event.
    void drain();

private:
    void* display_ = nullptr;
    int opcode_ = 0;
    bool ok_ = false;
    Handler handler_;
    void* context_;
};

} // namespace kestran
