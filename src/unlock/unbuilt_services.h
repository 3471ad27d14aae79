#pragma once

#include "unlock/coordinator_services.h"
#include "unlock/face_scanner.h"
#include "unlock/lock_screen_display.h"

namespace kestran {

class MainQueue;

// Stand-ins for the face proof, the lock-screen panel, the result player and the sounds until
// their real parts are built.

class UnbuiltFaceScanner final : public FaceScanner {
public:
    std::unique_ptr<Scan> makeScan(std::function<void(const FaceOutcome&)>) override
    {
        return nullptr;
    }
    bool profileExists() const override { return false; }
    bool cameraAuthorized() const override { return false; }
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
