#pragma once

#include "app/keychain.h"
#include "app/keychain_names.h"
#include "app/l10n.h"
#include "base/bytes.h"
#include "base/signal.h"
#include "base/uuid.h"
#include "phone/face_id_request.h"
#include "phone/paired_phone.h"
#include "phone/pairing_code.h"
#include "phone/phone_presence.h"
#include "phone/unlock_failure.h"
#include "platform/bluetooth/peripheral.h"
#include "platform/keychain/secret_service_watch.h"
#include "platform/loop/executor.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

class AppSettings;
class Clock;
class Log;
class MainQueue;
class Session;
class Timer;

// The computer's side of the Bluetooth link with its paired phones: the paired-phone list, the
// GATT peripheral with its advertising and subscribers and QR pairing; the Face ID request and
// the presence checks are parts of their own behind it. Main thread only.
class PhoneLink final : private PeripheralDelegate {
public:
    struct Services {
        Clock& clock;
        MainQueue& main;
        // Where the keychain is read and written, one call after the other: a keyring that does
        // not answer holds up no window.
        Executor& keyring;
        Log& log;
        AppSettings& settings;
        Session& session; // lock state, system wake, user activity
        PeripheralFactory makePeripheral;
        std::function<std::string()> hostName; // empty when the system has none
        // The near probe made at start(); none where this system cannot be a central.
        std::function<std::unique_ptr<NearProbe>()> makeProbe = {};
    };

    // `done` of an unlock request: none once the owner confirmed and the answer verified, else
    // why not.
    using UnlockDone = kestran::UnlockDone;
    // `done` of a near check: a verified answer strong enough, or not near with the strength of
    // a weaker answer (none when nobody answered).
    using NearDone = PhonePresence::NearDone;

    static constexpr const char* phonesService = KeychainNames::phones.service;
    static constexpr const char* phonesLabel = KeychainNames::phones.label;
    // How long an unlock request waits for a phone to subscribe.
    static constexpr double phoneWait = 10;

    // Loads the paired phones (the keychain may ask the user); Bluetooth waits for start().
    explicit PhoneLink(Services services);
    ~PhoneLink() override;
    PhoneLink(const PhoneLink&) = delete;
    PhoneLink& operator=(const PhoneLink&) = delete;

    static PhoneLink& shared();

    Signal<> willChange;
    // The Bluetooth side's state, as a text key with its values, rendered where it is shown.
    Published<LS> status;
    Published<std::vector<PairedPhone>> phones{&willChange, {}};
    Published<std::optional<PairingCode>> pairing{&willChange, std::nullopt};
    // Wall-clock seconds since 1970 when the open code expires.
    Published<std::optional<double>> pairingExpires{&willChange, std::nullopt};
    Published<std::int64_t> subscribers{&willChange, 0};
    Published<std::string> lastEvent{&willChange, ""};
    // Why the paired phones could not be read or stored; none while they are safe.
    Published<std::optional<std::string>> storeError{&willChange, std::nullopt};
    // Whether `phones` is the stored list (none stored counts), or not yet, and why: until it is,
    // an empty list says nothing about the phones the user paired. Set after `phones`.
    enum class PhonesKnown { reading, known, locked, unreadable };
    Published<PhonesKnown> phonesKnown{&willChange, PhonesKnown::reading};
    // Why the paired phones are not known yet, localised; none once they are.
    std::optional<std::string> phonesUnknown() const;

    // What the Secret Service's signals say: a list that was never read (the keyring was locked,
    // or did not answer) is read again, without a prompt.
    void follow(SecretServiceEvent event);

    // Bluetooth, the advertising watchdog, the presence tick and the wake hook; once.
    void start();
    bool started() const { return pm_ != nullptr; }
    // Bluetooth is on, so that a phone can reach the computer (to pair, say).
    bool bluetoothOn() const;
    // The computer's name as the phones see it.
    std::string macName() const;
    // Makes sure the service is published and advertised; `reason` only goes to the log.
    void ensureAdvertising(const std::string& reason);
    // A diagnostic log line, each exact text at most once per 60 s.
    void diag(const std::string& text);

    // Paired phones.
    std::vector<PairedPhone> active() const;
    void setEnabled(PairedPhone phone, bool on);
    void forget(PairedPhone phone);

    // QR pairing.
    void startPairing();
    void cancelPairing();

    // Face ID request.
    bool canRequest() const;
    void requestUnlock(double timeout, UnlockDone done);
    // Ends the request in flight and the waiting one; their `done` answer that it ended.
    void cancelRequest();

    // Presence.
    // The last verified answer of any phone: uptime and signal strength in dBm.
    struct NearAnswer {
        double at = 0;
        std::int64_t rssi = 0;
        bool operator==(const NearAnswer&) const = default;
    };
    Published<std::optional<NearAnswer>> lastNear{&willChange, std::nullopt};
    // The last verified answer of each phone; entries are never removed.
    Published<std::map<Uuid, NearAnswer>> nearBy{&willChange, {}};
    bool isNear() const;
    void checkNear(double timeout, NearDone done);
    // The settings window's link test: 4 s later, every phone that answered since the call.
    void testNear(std::function<void(const std::map<Uuid, std::int64_t>&)> done);
    // A short distance text for a signal strength in dBm.
    static std::string approxMeters(std::int64_t rssi);

private:
    // The link's parts work on its peripheral, subscribers, paired phones and log.
    friend class FaceIDRequest;
    friend class PhonePresence;

    // Peripheral reports.
    void peripheralDidUpdateState(PeripheralState state) override;
    void peripheralDidAddService(const std::optional<std::string>& error) override;
    void peripheralDidStartAdvertising(const std::optional<std::string>& error) override;
    void peripheralCentralDidSubscribe(const Central& central, const Uuid& characteristic) override;
    void peripheralCentralDidUnsubscribe(const Central& central,
                                         const Uuid& characteristic) override;
    void peripheralIsReadyToUpdateSubscribers() override;
    void peripheralDidReceiveRead(const AttRequest& request) override;
    void peripheralDidReceiveWrite(const std::vector<AttRequest>& requests) override;

    void addService();
    void advertise();
    void updateSubscriberStatus();

    // Reads the list on the keyring's executor; it is taken on the main queue (listLoaded).
    void loadPhones(bool allowUI);
    void listLoaded(const KCResult& read);
    // Writes the whole list as it is now, with the pairing being stored, on the keyring's
    // executor after every earlier write; `done` hears on the main queue whether it reached the
    // keychain.
    void savePhones(std::function<void(bool)> done = {});
    // Logs and publishes the outcome of a write; true when it succeeded.
    bool listSaved(std::int32_t status);

    void handlePair(const Bytes& bytes, const Central& central);
    // The answer to the pending pairing's save.
    void pairSaved(bool saved);
    void reply(const Central& central, bool ok, const std::optional<std::string>& error);

    double now() const;
    void log(const std::string& line);
    // Logs `line` at most once per 60 s for its `kind`; the next line of the kind that is written
    // tells how many were left out meanwhile. Every line that any nearby device can cause
    // without a valid signature goes through here, so that no radio floods the log.
    void logLimited(const std::string& kind, const std::string& line);
    // The kind is the exact text.
    void logLimited(const std::string& line) { logLimited(line, line); }

    Services s_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<Peripheral> pm_;
    std::unique_ptr<Timer> watchdog_;
    std::unique_ptr<Timer> presenceTimer_;
    ScopedConnection wakeWatch_;

    std::vector<Central> reqSubs_;
    std::vector<Central> pairSubs_;
    std::vector<Central> nearSubs_;
    bool serviceAdded_ = false;

    // Uptime at which the open pairing code stops being accepted.
    std::optional<double> pairingDeadline_;

    // A read of the list is on the keyring's executor. Until `phonesKnown` says known, the
    // stored list is never overwritten.
    bool loading_ = false;
    // The keyring changed while the list was being read.
    bool readAgain_ = false;
    // Writes of the list posted so far.
    std::uint64_t writes_ = 0;
    // A pairing whose save is pending: every write carries it, `phones` only once it is stored,
    // and no second request is taken meanwhile.
    struct PendingPair {
        Central central;
        PairedPhone phone;
        PairingCode code;
        std::uint64_t write = 0; // the number of its own write
    };
    std::optional<PendingPair> pendingPair_;
    struct Limited {
        double at = 0; // uptime of the last line written
        std::uint64_t dropped = 0;
    };
    std::map<std::string, Limited> limited_;

    FaceIDRequest request_{*this};
    PhonePresence presence_{*this};
};

} // namespace kestran
