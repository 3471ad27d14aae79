#pragma once

#include "base/bytes.h"
#include "base/uuid.h"
#include "phone/messages.h"
#include "phone/paired_phone.h"
#include "platform/bluetooth/peripheral.h"
#include "platform/loop/clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestran {

class NearProbe;
class PhoneLink;

// The phone link's presence checks: the challenge by notification and by the near probe, the
// phones' signed answers and presence keys, the near checks of unlock attempts and of the
// settings window, and keeping the screen awake. Main thread only.
class PhonePresence {
public:
    using NearDone = std::function<void(bool near, std::optional<std::int64_t> rssi)>;

    explicit PhonePresence(PhoneLink& link);
    ~PhonePresence();
    PhonePresence(const PhonePresence&) = delete;
    PhonePresence& operator=(const PhonePresence&) = delete;

    // The near probe, when this system can be a central.
    void startProbe();
    // Every 5 s: asks and keeps the screen awake while that is switched on.
    void tick();

    bool isNear() const;
    void checkNear(double timeout, NearDone done);
    void testNear(std::function<void(const std::map<Uuid, std::int64_t>&)> done);

    void handleNear(const Bytes& bytes, const Central& central);
    // The one writer of `centralPhone_`, which keeps it bounded; call it only after the phone's
    // message verified.
    void mapCentral(const Uuid& central, const Uuid& phoneID);

private:
    struct Ping {
        Bytes nonce;
        double at = 0; // uptime
    };
    struct NearWaiter {
        std::uint64_t id = 0;
        double deadline = 0; // uptime
        NearDone done;
    };
    // The newest presence key accepted from each paired phone.
    struct AcceptedKey {
        std::int64_t ts = 0;
        Bytes pub;
    };

    // True when the proof verified and was recorded.
    bool handleProof(const NearProof& proof, const Bytes& nonce, double sentAt, std::int64_t rssi);
    void recordNear(const PairedPhone& phone, std::int64_t rssi, const std::string& logLine,
                    const std::string& key);
    // A presence key: true when the message may go on to its reply.
    bool acceptPresenceKey(const PresenceKey& key);
    void foreignAnswer(const Uuid& phoneID);
    void nearAgain(std::uint64_t waiter);
    void ping();
    void keepAwake();

    PhoneLink& link_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<NearProbe> probe_;
    // Central identifier -> the phone whose verified message it carried; see mapCentral().
    std::map<Uuid, Uuid> centralPhone_;
    std::optional<Ping> lastPing_;
    std::vector<NearWaiter> nearWaiters_;
    std::uint64_t nextWaiter_ = 0;
    std::set<Uuid> quietPhones_;
    double lastActivity_ = kDistantPast;
    std::map<std::string, double> nearLoggedAt_;
    std::map<Uuid, AcceptedKey> acceptedKeys_;
};

} // namespace kestran
