#pragma once

#include "app/l10n.h"
#include "base/signal.h"
#include "unlock/coordinator_services.h"
#include "unlock/face_scanner.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

struct AttemptRecord;
struct NearResult;
struct RequestFailure;
class Timer;

// The engine that opens the locked session: it reacts to locking, unlocking and wake-up
// triggers, runs each attempt's proofs side by side, tells counted failures from technical
// ones, and after the first success has the password typed. Beside the attempts it runs the
// automatic face search after locking, the readiness list and the Accessibility watch.
// Main thread only.
class Coordinator {
public:
    // Name of the in-process notice that the settings window should be shown.
    static constexpr const char* attentionName = "kestran.attention";

    explicit Coordinator(CoordinatorServices services);
    ~Coordinator();
    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;

    static Coordinator& shared();

    // Adopts the keychain items, starts the lock monitor and the phone link, logs the start
    // line and starts the Accessibility watch. Called once. The paired phones come later, from
    // the keyring's worker: what is decided from them here is decided again when they come and
    // after each change (followPhones).
    void start();

    // What setup is still missing, in display order; optional entries begin with "По желанию".
    std::vector<std::string> readiness() const;
    bool criticalMissing() const;

    bool scanning() const { return scanning_; }
    bool lockedOut() const { return lockedOut_; }

    Signal<> willChange;
    // What the coordinator is doing, as a text key with its values: shown in the language of
    // the moment, so that a language switch re-renders it.
    Published<LS> state;
    Published<std::string> lastResult{&willChange, ""};
    // The settings window should be shown.
    Signal<> attention;

private:
    void didLock();
    void didUnlock();
    void trigger(const std::string& reason, bool isAuto);
    void startAttempt(const std::string& reason, bool isAuto);

    void answerFace(const std::shared_ptr<AttemptRecord>& record, const FaceOutcome& outcome);
    void answerRequest(const std::shared_ptr<AttemptRecord>& record,
                       const std::optional<RequestFailure>& failure);
    void answerNear(const std::shared_ptr<AttemptRecord>& record, const NearResult& answer);
    void challenge(const std::shared_ptr<AttemptRecord>& record, EnrollDir direction);
    void success(const std::shared_ptr<AttemptRecord>& record, const std::string& method,
                 bool byProximity);
    void continueAfterSuccess(const std::shared_ptr<AttemptRecord>& record,
                              const std::string& method);
    void entryFinished(const std::shared_ptr<AttemptRecord>& record, const std::string& method,
                       const std::optional<EntryFailure>& failure);
    void failed(const std::shared_ptr<AttemptRecord>& record, const std::string& reason,
                bool technical, bool nobodySeen);
    void abandonCurrent();
    void retire(std::unique_ptr<FaceScanner::Scan>& scan);
    // Runs `answer` now, or once every proof of the attempt has been started.
    void deliver(const std::shared_ptr<AttemptRecord>& record, std::function<void()> answer);
    bool isCurrent(const std::shared_ptr<AttemptRecord>& record) const;

    void startAuto();
    void autoTick();
    void stopAuto();
    std::int64_t autoScanSeconds(bool onBattery) const;
    // The phone link runs when the mode uses the phone or a phone is paired; never stopped.
    void startPhoneLinkIfNeeded();
    // The decisions taken from the paired phones, taken again: the phone link, and the settings
    // window when the phones (or the keyring's refusal of them) leave nothing to open with.
    void followPhones();
    void startAccessibilityWatch();
    void accessibilityTick();

    // Whether a password is saved; while nothing is known the keychain is asked, once a lock.
    bool passwordSaved();
    void sound(const char* name);
    void log(const std::string& text);
    double now() const;
    double scanWindow() const;
    std::int64_t maxAttempts() const;

    CoordinatorServices s_;

    std::optional<std::string> unlockProblem_;
    double lastAttemptEnd_;
    double autoUntil_;
    double autoStart_;
    bool autoBattery_ = false;
    std::unique_ptr<Timer> autoTimer_;
    bool autoSounded_ = false;
    bool autoNobodyLogged_ = false;
    bool currentScanIsAuto_ = false;
    bool axGranted_;
    std::unique_ptr<Timer> axTimer_;
    bool expiredLogged_ = false;
    bool scanning_ = false;
    std::int64_t failures_ = 0;
    bool lockedOut_ = false;
    bool expectingUnlock_ = false;

    // The running (or last) attempt; answers of any other are dropped.
    std::shared_ptr<AttemptRecord> current_;
    // Counts locks and unlocks, so a success cannot act in a later lock period.
    std::uint64_t lockPeriod_ = 0;
    // The lock period whose attempt last asked the keychain whether a password is saved.
    std::optional<std::uint64_t> passwordAskedIn_;
    bool linkStarted_ = false;
    // criticalMissing() when it was last asked for the paired phones' sake.
    bool critical_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // Last: it ends before anything it calls.
    ScopedConnection phonesWatch_;
};

} // namespace kestran
