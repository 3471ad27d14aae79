#pragma once

#include "base/bytes.h"
#include "base/uuid.h"
#include "phone/messages.h"
#include "platform/bluetooth/central.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestran {

class AppSettings;
class Clock;
class MainQueue;
class UserDefaults;

// The computer as a central towards a paired iPhone's own service: it writes a presence challenge
// into the phone's near characteristic, reads back the signed proof and reads the connection's
// signal strength itself. It does not judge the proof. Main thread only.
class NearProbe final : private CentralDelegate {
public:
    using ProofDone = std::function<void(const NearProof& proof, const Bytes& nonce, double sentAt,
                                         std::int64_t rssi, const Uuid& peer)>;

    static constexpr const char* peersKey = "nearProbePeers";
    // How many peers "nearProbePeers" remembers: iPhones that are not bonded change their
    // address every few minutes, so the oldest ones go first.
    static constexpr std::size_t rememberedPeers = 8;

    NearProbe(Clock& clock, MainQueue& main, AppSettings& settings, UserDefaults& defaults,
              const CentralFactory& makeCentral);
    ~NearProbe() override;
    NearProbe(const NearProbe&) = delete;
    NearProbe& operator=(const NearProbe&) = delete;

    // Asks every reachable phone once.
    void ask(const std::vector<Uuid>& candidates);
    // The link verified a proof of `peer`: it is asked first from now on, across launches.
    void proofVerified(const Uuid& peer);

    ProofDone onProof;
    std::function<void(const std::string& text)> diag;

private:
    struct Ask {
        Bytes nonce;
        double at = 0; // uptime
        std::optional<NearProof> proof;
    };

    void centralDidUpdateState(PeripheralState state) override;
    void centralDidDiscover(const Uuid& peer) override;
    void centralDidConnect(const Uuid& peer) override;
    void centralDidFailToConnect(const Uuid& peer,
                                 const std::optional<std::string>& error) override;
    void centralDidDisconnect(const Uuid& peer) override;
    void peerDidDiscoverServices(const Uuid& peer) override;
    void peerDidDiscoverCharacteristics(const Uuid& peer) override;
    void peerDidModifyServices(const Uuid& peer) override;
    void peerDidWrite(const Uuid& peer, const Uuid& characteristic,
                      const std::optional<std::string>& error) override;
    void peerDidRead(const Uuid& peer, const Uuid& characteristic,
                     const std::optional<Bytes>& value,
                     const std::optional<std::string>& error) override;
    void peerDidReadRSSI(const Uuid& peer, std::int64_t rssi,
                         const std::optional<std::string>& error) override;

    void askOne(const Uuid& peer);
    void scanBriefly();
    void drop(const Uuid& peer, const std::string& text);
    bool hasNearChar(const Uuid& peer) const;
    void report(const std::string& text);
    // Oldest first.
    std::vector<Uuid> known() const;
    void setKnown(const std::vector<Uuid>& ids);
    double now() const;

    Clock& clock_;
    MainQueue& main_;
    AppSettings& settings_;
    UserDefaults& defaults_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<BluetoothCentral> cm_;
    std::set<Uuid> peers_;
    std::map<Uuid, Ask> asks_;
    std::map<Uuid, double> noService_;
    std::set<Uuid> wantAsk_;
    bool scanning_ = false;
    // Bumped by every scan, so that an old scan's stop leaves a newer scan running.
    std::uint64_t scanGeneration_ = 0;
};

} // namespace kestran
