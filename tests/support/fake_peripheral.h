#pragma once

#include "platform/bluetooth/peripheral.h"
#include "platform/loop/main_queue.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

// A scriptable peripheral: it records every call, answers service adds and advertising starts
// one main-queue turn later (with a scripted error, if any), and lets the test play the phones'
// subscriptions, reads and writes.
class FakePeripheral final : public Peripheral {
public:
    struct Notification {
        Bytes value;
        Uuid characteristic;
        std::optional<std::vector<Central>> centrals; // none: every subscriber
    };
    struct Response {
        AttResult result = AttResult::success;
        Bytes value;
    };

    FakePeripheral(PeripheralDelegate& delegate, MainQueue& main) : delegate_(delegate), main_(main)
    {}

    PeripheralState state() const override { return state_; }
    void removeAllServices() override;
    void addService(const GattService& service) override;
    void startAdvertising(const Advertisement& advertisement) override;
    bool isAdvertising() const override { return advertising; }
    bool updateValue(const Bytes& value, const Uuid& characteristic,
                     const std::optional<std::vector<Central>>& centrals) override;
    void respond(const AttRequest& request, AttResult result, const Bytes& value) override;

    // Plays the platform.
    void report(PeripheralState state);
    void subscribe(const Central& central, const Uuid& characteristic);
    void unsubscribe(const Central& central, const Uuid& characteristic);
    void ready() { delegate_.peripheralIsReadyToUpdateSubscribers(); }
    // Every answer the call produced (a correct peripheral delegate gives exactly one).
    std::vector<Response> read(const Central& central, const Uuid& characteristic,
                               std::size_t offset);
    std::vector<Response> write(const std::vector<AttRequest>& pieces);
    std::vector<Response> write(const Central& central, const Uuid& characteristic,
                                const Bytes& value);

    // Script.
    std::optional<std::string> addError;
    std::optional<std::string> advertiseError;
    int refuseUpdates = 0; // the next this many notifications are refused
    // Runs at every answer, before the delegate has returned.
    std::function<void(const Response&)> onRespond;

    // Record.
    bool advertising = false;
    std::vector<std::string> calls; // "removeAllServices", "addService", "startAdvertising"
    std::optional<GattService> service;
    std::optional<Advertisement> advertisement;
    std::vector<Notification> notifications;
    std::vector<Notification> refused;

private:
    PeripheralDelegate& delegate_;
    MainQueue& main_;
    PeripheralState state_ = PeripheralState::unknown;
    std::uint64_t nextId_ = 1;
    std::vector<Response> answers_;
};

// Makes fake peripherals for a link and keeps the last one for the test.
struct FakeBluetooth {
    explicit FakeBluetooth(MainQueue& main) : main(main) {}
    PeripheralFactory factory();

    MainQueue& main;
    FakePeripheral* peripheral = nullptr;
    int count = 0;
};

} // namespace kestran
