#pragma once

#include "base/bytes.h"
#include "base/uuid.h"
#include "phone/unlock_failure.h"
#include "platform/bluetooth/peripheral.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kestran {

class PhoneLink;

// The phone link's Face ID request: the request in flight, the one waiting for a phone to
// subscribe, their time-outs and the check of the answer. Main thread only.
class FaceIDRequest {
public:
    explicit FaceIDRequest(PhoneLink& link) : link_(link) {}
    FaceIDRequest(const FaceIDRequest&) = delete;
    FaceIDRequest& operator=(const FaceIDRequest&) = delete;

    void request(double timeout, UnlockDone done);
    // Ends the request in flight and the waiting one; their `done` answer that it ended.
    void cancel();
    // A phone subscribed to the request characteristic: a waiting request goes out.
    void phoneSubscribed();
    void handleResponse(const Bytes& bytes, const Central& central);
    // What a phone reads from the request characteristic: the last request sent, until it ends.
    const Bytes& current() const { return current_; }
    // The peripheral has room again for the notification it refused, if its request is still
    // in flight.
    void sendUnsent(Peripheral& pm);

private:
    struct Pending {
        Bytes nonce;
        double sentAt = 0; // uptime
        UnlockDone done;
    };
    struct Waiting {
        Uuid id;
        double timeout = 0;
        UnlockDone done;
    };
    struct Unsent {
        Bytes value;
        Uuid characteristic;
    };

    // Answers a `done` that lost its request to a newer one or to a cancel.
    static void answerEnded(const UnlockDone& done);

    PhoneLink& link_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::optional<Pending> pending_;
    std::optional<Waiting> waiting_;
    // Bumped by every new request and cancel, so that a queued re-run knows it is stale.
    std::uint64_t generation_ = 0;
    std::optional<Unsent> unsent_;
    Bytes current_;
};

} // namespace kestran
