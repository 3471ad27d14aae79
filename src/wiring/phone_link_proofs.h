#pragma once

#include "unlock/phone_proofs.h"

namespace kestran {

class PhoneLink;

// The phone link behind the coordinator's view of its proofs.
class PhoneLinkProofs final : public PhoneProofs {
public:
    explicit PhoneLinkProofs(PhoneLink& link) : link_(link) {}

    std::optional<std::string> phonesUnknown() const override;
    bool phonesPending() const override;
    bool hasPairedPhones() const override;
    std::vector<ActivePhone> activePhones() const override;
    Connection onPhonesChanged(std::function<void()> handler) override;
    bool canRequest() const override;
    void start() override;
    void checkNear(double timeoutSeconds, std::function<void(const NearResult&)> done) override;
    void requestUnlock(double timeoutSeconds,
                       std::function<void(const std::optional<RequestFailure>&)> done) override;
    void cancelRequest() override;
    std::string approxMeters(std::int64_t rssi) const override;

private:
    PhoneLink& link_;
};

} // namespace kestran
