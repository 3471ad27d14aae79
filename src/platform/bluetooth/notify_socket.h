#pragma once

#include "base/bytes.h"

#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace kestran {

// Our end of the SOCK_SEQPACKET pair whose other end bluetoothd takes through AcquireNotify: each
// notification is one packet. bluetoothd closes its end when the last subscriber has gone.
class NotifySocket {
public:
    struct Events {
        std::function<void()> closed;   // the far end is gone; nothing more can be sent
        std::function<void()> writable; // a full socket takes packets again
    };
    enum class Sent { sent, full, failed };

    // None when the system gives no socket pair.
    static std::unique_ptr<NotifySocket> open(Events events);
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The far end, for the caller to hand on and close; -1 once taken.
    int takeFarEnd();
    // Never blocks: a full socket answers `full` and reports `writable` later.
    Sent send(const Bytes& packet);

private:
    NotifySocket(int ours, int far, Events events);
    void onReadable();

    int ours_;
    int far_;
    Events events_;
    QSocketNotifier readable_;
    QSocketNotifier writable_;
};

} // namespace kestran
