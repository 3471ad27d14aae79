#pragma once

#include "base/bytes.h"
#include "base/uuid.h"
#include "platform/bluetooth/peripheral.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

// A remote device's connection as the central sees it.
enum class PeerState { disconnected, connecting, connected, disconnecting };

// What the central reports, on the main thread. `error` texts are readable descriptions.
class CentralDelegate {
public:
    virtual ~CentralDelegate() = default;
    virtual void centralDidUpdateState(PeripheralState state) = 0;
    virtual void centralDidDiscover(const Uuid& peer) = 0;
    virtual void centralDidConnect(const Uuid& peer) = 0;
    virtual void centralDidFailToConnect(const Uuid& peer,
                                         const std::optional<std::string>& error) = 0;
    virtual void centralDidDisconnect(const Uuid& peer) = 0;
    // The services that discovery found are in `hasService` afterwards.
    virtual void peerDidDiscoverServices(const Uuid& peer) = 0;
    virtual void peerDidDiscoverCharacteristics(const Uuid& peer) = 0;
    virtual void peerDidModifyServices(const Uuid& peer) = 0;
    virtual void peerDidWrite(const Uuid& peer, const Uuid& characteristic,
                              const std::optional<std::string>& error) = 0;
    virtual void peerDidRead(const Uuid& peer, const Uuid& characteristic,
                             const std::optional<Bytes>& value,
                             const std::optional<std::string>& error) = 0;
    virtual void peerDidReadRSSI(const Uuid& peer, std::int64_t rssi,
                                 const std::optional<std::string>& error) = 0;
};

// The computer as a Bluetooth LE central. Devices are named by their identifier; operations on
// one device run one after the other. Main thread only.
class BluetoothCentral {
public:
    virtual ~BluetoothCentral() = default;
    virtual PeripheralState state() const = 0;
    // The identifiers among `ids` that the system knows.
    virtual std::vector<Uuid> retrieve(const std::vector<Uuid>& ids) = 0;
    // Connected devices that offer `service`.
    virtual std::vector<Uuid> retrieveConnected(const Uuid& service) = 0;
    virtual void scan(const Uuid& service) = 0;
    virtual void stopScan() = 0;
    virtual PeerState peerState(const Uuid& peer) const = 0;
    virtual void connect(const Uuid& peer) = 0;
    virtual void cancelConnection(const Uuid& peer) = 0;
    virtual void discoverServices(const Uuid& peer, const Uuid& service) = 0;
    virtual void discoverCharacteristics(const Uuid& peer, const Uuid& service,
                                         const Uuid& characteristic) = 0;
    // Among what discovery has found so far.
    virtual bool hasService(const Uuid& peer, const Uuid& service) const = 0;
    virtual bool hasCharacteristic(const Uuid& peer, const Uuid& service,
                                   const Uuid& characteristic) const = 0;
    // A write with response.
    virtual void write(const Uuid& peer, const Uuid& characteristic, const Bytes& value) = 0;
    virtual void read(const Uuid& peer, const Uuid& characteristic) = 0;
    virtual void readRSSI(const Uuid& peer) = 0;
};

using CentralFactory = std::function<std::unique_ptr<BluetoothCentral>(CentralDelegate&)>;

} // namespace kestran
