#pragma once

#include "unlock/coordinator_services.h"
#include "unlock/phone_proofs.h"

namespace kestran {

// A stand-in for the phone proofs until their real part is built.

class UnbuiltPhoneProofs final : public PhoneProofs {
public:
    bool hasPairedPhones() const override { return false; }
    std::vector<ActivePhone> activePhones() const override { return {}; }
    bool canRequest() const override { return false; }
    void start() override {}
    void checkNear(double, std::function<void(const NearAnswer&)> done) override;
    void requestUnlock(double,
                       std::function<void(const std::optional<RequestFailure>&)> done) override;
    void cancelRequest() override {}
    std::string approxMeters(std::int64_t) const override { return {}; }
};

} // namespace kestran
