#pragma once

#include "unlock/coordinator_services.h"
#include "unlock/lock_screen_display.h"
#include "unlock/phone_proofs.h"

namespace kestran {

class MainQueue;

// Stand-ins for the phone proofs, the lock-screen panel, the result player and the sounds until
// their real parts are built.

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

// No panel: a result's callback comes one main-queue turn later, as it would without a screen.
class UnbuiltLockScreenDisplay final : public LockScreenDisplay {
public:
    explicit UnbuiltLockScreenDisplay(MainQueue& main) : main_(main) {}
    void showScanning() override {}
    void showResult(bool success, std::function<void()> then) override;
    void showMessage(const std::string&, double) override {}
    void setMessage(const std::optional<std::string>&) override {}
    void showChallenge(EnrollDir) override {}
    void hide() override {}
    bool lifted() const override { return false; }

private:
    MainQueue& main_;
};

class UnbuiltResultPlayer final : public ResultPlayer {
public:
    void play(bool, std::optional<int>) override {}
};

class SilentSoundPlayer final : public SoundPlayer {
public:
    void play(const std::string&, double) override {}
};

} // namespace kestran
