#pragma once

#include "base/bytes.h"
#include "base/uuid.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

// The adapter's state as the peripheral reports it (the raw numbers show in the status text).
enum class PeripheralState {
    unknown = 0,
    resetting = 1,
    unsupported = 2,
    unauthorized = 3,
    poweredOff = 4,
    poweredOn = 5,
    serviceMissing = 6, // the Bluetooth service (bluetoothd) is not running
    busUnreachable = 7, // no system bus to reach the Bluetooth service on
};

// ATT results a read or write is answered with.
enum class AttResult : std::uint8_t {
    success = 0,
    writeNotPermitted = 3,
    requestNotSupported = 6,
    invalidOffset = 7,
};

// A connected phone as far as the peripheral knows it.
struct Central {
    Uuid identifier;
    std::size_t maximumUpdateValueLength = 20;
    bool operator==(const Central&) const = default;
};

struct GattCharacteristic {
    Uuid uuid;
    std::uint8_t properties = 0;  // read 0x02, write 0x08, notify 0x10
    std::uint8_t permissions = 0; // readable 0x01, writeable 0x02
};

struct GattService {
    Uuid uuid;
    bool primary = true;
    std::vector<GattCharacteristic> characteristics;
};

struct Advertisement {
    std::vector<Uuid> serviceUUIDs;
    std::string localName;
};

// One read or one piece of a write; answered with Peripheral::respond.
struct AttRequest {
    std::uint64_t id = 0;
    Central central;
    Uuid characteristic;
    std::size_t offset = 0;
    std::optional<Bytes> value; // writes only
};

// What the peripheral reports, on the main thread.
class PeripheralDelegate {
public:
    virtual ~PeripheralDelegate() = default;
    virtual void peripheralDidUpdateState(PeripheralState state) = 0;
    // `error` is a readable description of why the service was not added.
    virtual void peripheralDidAddService(const std::optional<std::string>& error) = 0;
    virtual void peripheralDidStartAdvertising(const std::optional<std::string>& error) = 0;
    virtual void peripheralCentralDidSubscribe(const Central& central,
                                               const Uuid& characteristic) = 0;
    virtual void peripheralCentralDidUnsubscribe(const Central& central,
                                                 const Uuid& characteristic) = 0;
    // A notification that was refused can be sent again now.
    virtual void peripheralIsReadyToUpdateSubscribers() = 0;
    // Answer with respond() before returning.
    virtual void peripheralDidReceiveRead(const AttRequest& request) = 0;
    // One batch of write pieces; answer the first one with respond() before returning.
    virtual void peripheralDidReceiveWrite(const std::vector<AttRequest>& requests) = 0;
};

// The computer as a Bluetooth LE GATT peripheral. Its first state report comes after creation,
// never inside it. Main thread only.
class Peripheral {
public:
    virtual ~Peripheral() = default;

    virtual PeripheralState state() const = 0;
    virtual void removeAllServices() = 0;
    // Answered through peripheralDidAddService.
    virtual void addService(const GattService& service) = 0;
    // Answered through peripheralDidStartAdvertising.
    virtual void startAdvertising(const Advertisement& advertisement) = 0;
    virtual bool isAdvertising() const = 0;
    // Notifies every subscriber of the characteristic, or only `centrals` where the platform can
    // address single centrals. False when the value could not be queued.
    virtual bool updateValue(const Bytes& value, const Uuid& characteristic,
                             const std::optional<std::vector<Central>>& centrals) = 0;
    // `value` is what a successful read returns.
    virtual void respond(const AttRequest& request, AttResult result, const Bytes& value = {}) = 0;
};

// Makes the peripheral that reports to `delegate`, which outlives it.
using PeripheralFactory = std::function<std::unique_ptr<Peripheral>(PeripheralDelegate& delegate)>;

} // namespace kestran
