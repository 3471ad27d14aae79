#include "phone/near_probe.h"

#include "app/app_settings.h"
#include "app/l10n.h"
#include "phone/kestran_ble.h"
#include "phone/kestran_crypto.h"
#include "phone/wire.h"
#include "platform/defaults/user_defaults.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"

#include <algorithm>

namespace kestran {

namespace {

constexpr double kNoServiceAvoid = 120;
constexpr double kAskInterval = 2.5;
constexpr double kScanLength = 8;

} // namespace

NearProbe::NearProbe(Clock& clock, MainQueue& main, AppSettings& settings, UserDefaults& defaults,
                     const CentralFactory& makeCentral)
    : clock_(clock), main_(main), settings_(settings), defaults_(defaults), cm_(makeCentral(*this))
{}

NearProbe::~NearProbe() = default;

double NearProbe::now() const
{
    return clock_.uptime();
}

void NearProbe::report(const std::string& text)
{
    if (diag)
        diag(text);
}

std::vector<Uuid> NearProbe::known() const
{
    std::vector<Uuid> out;
    const auto list = defaults_.arrayForKey(peersKey);
    if (!list)
        return out;
    for (const auto& item : *list)
        if (item.is_string())
            if (const auto id = Uuid::parse(item.get<std::string>());
                id && std::find(out.begin(), out.end(), *id) == out.end())
                out.push_back(*id);
    // A list from before the bound keeps its newest entries.
    if (out.size() > rememberedPeers)
        out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(rememberedPeers));
    return out;
}

void NearProbe::setKnown(const std::vector<Uuid>& ids)
{
    UserDefaults::Value list = UserDefaults::Value::array();
    for (const auto& id : ids)
        list.push_back(id.text());
    defaults_.setObject(peersKey, std::move(list));
}

void NearProbe::proofVerified(const Uuid& peer)
{
    auto ids = known();
    if (std::find(ids.begin(), ids.end(), peer) != ids.end())
        return;
    ids.push_back(peer);
    if (ids.size() > rememberedPeers)
        ids.erase(ids.begin());
    setKnown(ids);
}

void NearProbe::ask(const std::vector<Uuid>& candidates)
{
    if (cm_->state() != PeripheralState::poweredOn)
        return;
    std::erase_if(noService_, [&](const auto& e) { return now() - e.second >= kNoServiceAvoid; });
    std::set<Uuid> ids(candidates.begin(), candidates.end());
    for (const auto& id : known())
        ids.insert(id);
    std::erase_if(ids, [&](const Uuid& id) { return noService_.contains(id); });
    for (const auto& id : cm_->retrieve(std::vector<Uuid>(ids.begin(), ids.end())))
        peers_.insert(id);
    for (const auto& id : cm_->retrieveConnected(KestranBLE::phoneService)) {
        if (noService_.contains(id))
            continue;
        peers_.insert(id);
        ids.insert(id);
    }
    std::vector<Uuid> toAsk;
    for (const auto& id : ids)
        if (peers_.contains(id))
            toAsk.push_back(id);
    if (toAsk.empty()) {
        scanBriefly();
        return;
    }
    for (const auto& id : toAsk)
        askOne(id);
}

bool NearProbe::hasNearChar(const Uuid& peer) const
{
    return cm_->hasCharacteristic(peer, KestranBLE::phoneService, KestranBLE::phoneNear);
}

void NearProbe::askOne(const Uuid& peer)
{
    const auto last = asks_.find(peer);
    if (last != asks_.end() && now() - last->second.at < kAskInterval)
        return;
    switch (cm_->peerState(peer)) {
    case PeerState::connecting:
        wantAsk_.insert(peer);
        break;
    case PeerState::connected:
        if (hasNearChar(peer)) {
            Bytes nonce = KestranCrypto::randomBytes(KestranCrypto::kNonceBytes);
            asks_[peer] = Ask{nonce, now(), std::nullopt};
            cm_->write(peer, KestranBLE::phoneNear,
                       Wire::encode(PresencePing{settings_.macID(), std::move(nonce)}));
        } else {
            wantAsk_.insert(peer);
            cm_->discoverServices(peer, KestranBLE::phoneService);
        }
        break;
    case PeerState::disconnected:
    case PeerState::disconnecting:
        wantAsk_.insert(peer);
        report(L("опрос «рядом»: подключаюсь к iPhone"));
        cm_->connect(peer);
        break;
    }
}

void NearProbe::scanBriefly()
{
    if (scanning_)
        return;
    scanning_ = true;
    const std::uint64_t generation = ++scanGeneration_;
    report(L("опрос «рядом»: iPhone не найден среди подключённых — ищу по Bluetooth"));
    cm_->scan(KestranBLE::phoneService);
    std::weak_ptr<int> alive = alive_;
    main_.postAfter(kScanLength, [this, alive, generation] {
        if (!alive.lock() || generation != scanGeneration_ || !scanning_)
            return;
        scanning_ = false;
        cm_->stopScan();
    });
}

void NearProbe::drop(const Uuid& peer, const std::string& text)
{
    noService_[peer] = now();
    wantAsk_.erase(peer);
    asks_.erase(peer);
    auto ids = known();
    if (std::erase(ids, peer) > 0)
        setKnown(ids);
    report(text);
    cm_->cancelConnection(peer);
}

void NearProbe::centralDidUpdateState(PeripheralState state)
{
    if (state == PeripheralState::poweredOn)
        return;
    asks_.clear();
    wantAsk_.clear();
    scanning_ = false;
}

void NearProbe::centralDidDiscover(const Uuid& peer)
{
    if (noService_.contains(peer))
        return;
    scanning_ = false;
    cm_->stopScan();
    peers_.insert(peer);
    askOne(peer);
}

void NearProbe::centralDidConnect(const Uuid& peer)
{
    if (wantAsk_.contains(peer))
        askOne(peer);
}

void NearProbe::centralDidFailToConnect(const Uuid& peer, const std::optional<std::string>& error)
{
    wantAsk_.erase(peer);
    report(L("опрос «рядом»: не подключился к iPhone: %@", error.value_or("?")));
}

void NearProbe::centralDidDisconnect(const Uuid& peer)
{
    asks_.erase(peer);
}

void NearProbe::peerDidDiscoverServices(const Uuid& peer)
{
    if (cm_->hasService(peer, KestranBLE::phoneService))
        cm_->discoverCharacteristics(peer, KestranBLE::phoneService, KestranBLE::phoneNear);
    else
        drop(peer, L("опрос «рядом»: на устройстве нет сервиса KESTRAN для iPhone (Android или "
                     "старая версия KESTRAN на iPhone)"));
}

void NearProbe::peerDidDiscoverCharacteristics(const Uuid& peer)
{
    if (!hasNearChar(peer)) {
        drop(peer, L("опрос «рядом»: на устройстве нет сервиса KESTRAN для iPhone (Android или "
                     "старая версия KESTRAN на iPhone)"));
        return;
    }
    if (wantAsk_.erase(peer))
        askOne(peer);
}

void NearProbe::peerDidModifyServices(const Uuid& peer)
{
    asks_.erase(peer);
    wantAsk_.insert(peer);
    cm_->discoverServices(peer, KestranBLE::phoneService);
}

void NearProbe::peerDidWrite(const Uuid& peer, const Uuid& characteristic,
                             const std::optional<std::string>& error)
{
    if (!asks_.contains(peer))
        return;
    if (error) {
        asks_.erase(peer);
        report(L("опрос «рядом»: iPhone не принял вопрос: %@", *error));
        return;
    }
    cm_->read(peer, characteristic);
}

void NearProbe::peerDidRead(const Uuid& peer, const Uuid& characteristic,
                            const std::optional<Bytes>& value,
                            const std::optional<std::string>& error)
{
    const auto entry = asks_.find(peer);
    if (characteristic != KestranBLE::phoneNear || entry == asks_.end())
        return;
    if (error) {
        asks_.erase(entry);
        report(L("опрос «рядом»: ответ iPhone не прочитан: %@", *error));
        return;
    }
    auto proof = value ? Wire::decode<NearProof>(*value) : std::nullopt;
    if (!proof) {
        asks_.erase(entry);
        report(L("опрос «рядом»: iPhone ответил пусто"));
        return;
    }
    entry->second.proof = std::move(proof);
    cm_->readRSSI(peer);
}

void NearProbe::peerDidReadRSSI(const Uuid& peer, std::int64_t rssi,
                                const std::optional<std::string>& error)
{
    const auto entry = asks_.find(peer);
    if (entry == asks_.end())
        return;
    const Ask ask = std::move(entry->second);
    asks_.erase(entry);
    if (!ask.proof)
        return;
    if (error) {
        report(L("опрос «рядом»: сила сигнала не прочитана: %@", *error));
        return;
    }
    if (rssi >= 0) {
        report(L("опрос «рядом»: сила сигнала не прочитана: %@", rssi));
        return;
    }
    if (onProof)
        onProof(*ask.proof, ask.nonce, ask.at, rssi, peer);
}

} // namespace kestran
