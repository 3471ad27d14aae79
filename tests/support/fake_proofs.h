#pragma once

#include "support/fake_camera.h"
#include "unlock/face_scanner.h"
#include "unlock/phone_proofs.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

// A face scanner whose scans the test answers by hand. Each scan's state outlives the scan
// object, so a test can still answer a scan that its owner has let go.
class FakeFaceScanner final : public FaceScanner {
public:
    struct ScanState {
        bool economy = false;
        bool challengeEnabled = false;
        std::function<void(EnrollDir)> onChallenge;
        std::optional<double> startedWith;
        bool cancelled = false;
        bool destroyed = false;
        std::function<void(const FaceOutcome&)> done;

        // Ends the scan as the real one would: nothing after a cancel.
        void finish(const FaceOutcome& outcome)
        {
            if (!cancelled)
                done(outcome);
        }
        // An outcome that was already queued when the scan was cancelled.
        void finishLate(const FaceOutcome& outcome) { done(outcome); }
    };

    bool enrolled = true;
    bool authorized = true;
    bool present = true; // a camera device is there
    bool descriptor = true;
    std::string advice =
        "Установи модель лица (scripts/install-deps.sh): без неё лица различаются плохо";
    // The stored looks can be compared (false: looks of a descriptor that is missing now).
    bool comparable = true;
    std::vector<std::shared_ptr<ScanState>> scans;

    std::unique_ptr<Scan> makeScan(std::function<void(const FaceOutcome&)> done) override
    {
        if (!enrolled || !comparable)
            return nullptr;
        auto state = std::make_shared<ScanState>();
        state->done = std::move(done);
        scans.push_back(state);
        return std::make_unique<FakeScan>(state);
    }
    bool profileExists() const override { return enrolled; }
    CameraState cameraState() const override { return fakeCameraState(present, authorized); }
    bool descriptorInstalled() const override { return descriptor; }
    std::string descriptorAdvice() const override { return advice; }

    ScanState& last() { return *scans.back(); }

private:
    class FakeScan final : public Scan {
    public:
        explicit FakeScan(std::shared_ptr<ScanState> s) : s_(std::move(s)) {}
        ~FakeScan() override { s_->destroyed = true; }
        void setEconomy(bool on) override { s_->economy = on; }
        void setChallengeEnabled(bool on) override { s_->challengeEnabled = on; }
        void setOnChallenge(std::function<void(EnrollDir)> f) override
        {
            s_->onChallenge = std::move(f);
        }
        void start(double timeout) override { s_->startedWith = timeout; }
        void cancel() override { s_->cancelled = true; }

    private:
        std::shared_ptr<ScanState> s_;
    };
};

inline FaceOutcome faceFailure(FaceOutcome::Kind kind, std::string reason)
{
    return FaceOutcome{kind, std::move(reason)};
}

// Phone proofs scripted by the test: an answer given in advance comes before the call returns,
// otherwise the call waits in its list for the test to answer it.
class FakePhoneProofs final : public PhoneProofs {
public:
    struct NearCheck {
        double timeout;
        std::function<void(const NearResult&)> done;
    };
    struct Request {
        double timeout;
        std::function<void(const std::optional<RequestFailure>&)> done;
    };

    std::vector<ActivePhone> active;
    bool paired = false;
    // Set: the phones are not known yet, for this reason. A test that changes either list, or
    // this, tells the coordinator with changed().
    std::optional<std::string> unknown;
    // With `unknown`: the keyring has not answered yet (else it refused, or was locked).
    bool pending = true;
    bool canRequestNow = false;
    int starts = 0;
    int cancelledRequests = 0;
    std::optional<NearResult> nearAtOnce;
    std::optional<std::optional<RequestFailure>> requestAtOnce;
    std::vector<NearCheck> nearChecks;
    std::vector<Request> requests;
    Signal<> phonesChanged;

    std::optional<std::string> phonesUnknown() const override { return unknown; }
    bool phonesPending() const override { return unknown && pending; }
    bool hasPairedPhones() const override { return paired || !active.empty(); }
    std::vector<ActivePhone> activePhones() const override { return active; }
    Connection onPhonesChanged(std::function<void()> handler) override
    {
        return phonesChanged.connect(std::move(handler));
    }
    void changed() { phonesChanged.emit(); }
    bool canRequest() const override { return canRequestNow; }
    void start() override { ++starts; }
    void checkNear(double timeout, std::function<void(const NearResult&)> done) override
    {
        if (nearAtOnce)
            done(*nearAtOnce);
        else
            nearChecks.push_back({timeout, std::move(done)});
    }
    void requestUnlock(double timeout,
                       std::function<void(const std::optional<RequestFailure>&)> done) override
    {
        if (requestAtOnce)
            done(*requestAtOnce);
        else
            requests.push_back({timeout, std::move(done)});
    }
    void cancelRequest() override { ++cancelledRequests; }
    std::string approxMeters(std::int64_t rssi) const override
    {
        return "≈" + std::to_string(-rssi / 10) + " м";
    }
};

inline ActivePhone iPhone()
{
    return {"iPhone Ани", true};
}
inline ActivePhone androidPhone()
{
    return {"Pixel 8", false};
}

} // namespace kestran
