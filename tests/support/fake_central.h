#pragma once

#include "platform/bluetooth/central.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kestran {

// A scriptable central: it records every call as text and lets the test set what the system
// knows and play the devices' answers through `delegate`.
class FakeCentral final : public BluetoothCentral {
public:
    explicit FakeCentral(CentralDelegate& delegate) : delegate(delegate) {}

    PeripheralState state() const override { return powered; }
    std::vector<Uuid> retrieve(const std::vector<Uuid>& ids) override;
    std::vector<Uuid> retrieveConnected(const Uuid& service) override;
    void scan(const Uuid&) override { calls.push_back("scan"); }
    void stopScan() override { calls.push_back("stopScan"); }
    PeerState peerState(const Uuid& peer) const override;
    void connect(const Uuid& peer) override { calls.push_back("connect " + peer.text()); }
    void cancelConnection(const Uuid& peer) override { calls.push_back("cancel " + peer.text()); }
    void discoverServices(const Uuid& peer, const Uuid&) override
    {
        calls.push_back("discoverServices " + peer.text());
    }
    void discoverCharacteristics(const Uuid& peer, const Uuid&, const Uuid&) override
    {
        calls.push_back("discoverCharacteristics " + peer.text());
    }
    bool hasService(const Uuid& peer, const Uuid&) const override
    {
        return withService.contains(peer);
    }
    bool hasCharacteristic(const Uuid& peer, const Uuid&, const Uuid&) const override
    {
        return withNear.contains(peer);
    }
    void write(const Uuid& peer, const Uuid&, const Bytes& value) override;
    void read(const Uuid& peer, const Uuid&) override { calls.push_back("read " + peer.text()); }
    void readRSSI(const Uuid& peer) override { calls.push_back("readRSSI " + peer.text()); }

    CentralDelegate& delegate;
    PeripheralState powered = PeripheralState::poweredOn;
    std::set<Uuid> systemKnows;
    std::set<Uuid> connectedWithService;
    std::map<Uuid, PeerState> states; // missing: disconnected
    std::set<Uuid> withService;
    std::set<Uuid> withNear;

    std::vector<std::string> calls;
    std::vector<Bytes> written;
};

} // namespace kestran
