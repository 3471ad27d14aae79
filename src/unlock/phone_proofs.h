#pragma once

#include "base/signal.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

// A paired phone that is switched on, as the coordinator needs to see it.
struct ActivePhone {
    std::string name;
    bool isIPhone = false;
};

// The answer of one near check: a verified answer strong enough (near), a weaker one (not near,
// with its strength), or none at all (not near, no strength).
struct NearResult {
    bool near = false;
    std::optional<std::int64_t> rssi;
};

// Why a Face ID request failed, with its kind set where it failed. Only a phone that was asked
// and did not confirm counts against the owner.
struct RequestFailure {
    enum class Kind { notPaired, notConnected, notConfirmed, ended };

    Kind kind = Kind::notConfirmed;
    std::string text; // localised
};

// The phone link's proofs, as the coordinator calls them. Every `done` comes exactly once on
// the main thread, possibly before the call returns.
class PhoneProofs {
public:
    virtual ~PhoneProofs() = default;

    // Why the paired phones are not known yet, localised; none once they are. Until then the
    // two lists below are empty and say nothing of the phones the user paired.
    virtual std::optional<std::string> phonesUnknown() const = 0;
    // The keyring has not answered the first read of the paired phones yet.
    virtual bool phonesPending() const = 0;
    virtual bool hasPairedPhones() const = 0;
    virtual std::vector<ActivePhone> activePhones() const = 0;
    // Runs `handler` after each change of the paired phones or of whether they are known.
    virtual Connection onPhonesChanged(std::function<void()> handler) = 0;
    // A Face ID request can be sent at once.
    virtual bool canRequest() const = 0;
    virtual void start() = 0;

    virtual void checkNear(double timeoutSeconds, std::function<void(const NearResult&)> done) = 0;
    // `done` gets none after a verified Face ID confirmation.
    virtual void requestUnlock(double timeoutSeconds,
                               std::function<void(const std::optional<RequestFailure>&)> done) = 0;
    // Drops the pending request; its `done` answers with an ended request.
    virtual void cancelRequest() = 0;
    // A short distance text for a signal strength.
    virtual std::string approxMeters(std::int64_t rssi) const = 0;
};

} // namespace kestran
