// Presence checks: the challenge by notification, the phones' signed answers and presence keys,
// the near checks of unlock attempts and of the settings window, and keeping the screen awake.
#include "phone/phone_presence.h"

#include "app/app_settings.h"
#include "app/l10n.h"
#include "phone/kestran_ble.h"
#include "phone/kestran_crypto.h"
#include "phone/near_probe.h"
#include "phone/phone_link.h"
#include "phone/wire.h"
#include "platform/loop/main_queue.h"
#include "platform/session/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kestran {

namespace {

// A presence key's time stamp may be this far from ours, either way.
constexpr std::int64_t kKeySkewMs = 299999;
constexpr double kNearFresh = 12;
constexpr double kNearRepeat = 1.5;
constexpr double kNearLogInterval = 60;
constexpr double kTestPingAgain = 2;
constexpr double kTestAnswer = 4;
constexpr double kKeepAwakeInterval = 20;
// Outside input fills these; a flood of made-up ids must not grow them without end.
constexpr std::size_t kQuietPhonesLimit = 256;
constexpr std::size_t kCentralPhoneLimit = 64;

// `ts` within `skew` of `now`, for any `ts` a phone may send: the bounds saturate.
bool within(std::int64_t ts, std::int64_t now, std::int64_t skew)
{
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    const std::int64_t from = now < lowest + skew ? lowest : now - skew;
    const std::int64_t to = now > highest - skew ? highest : now + skew;
    return ts >= from && ts <= to;
}

} // namespace

PhonePresence::PhonePresence(PhoneLink& link) : link_(link) {}

PhonePresence::~PhonePresence() = default;

void PhonePresence::tick()
{
    if (link_.s_.settings.nearKeepAwake && !link_.s_.session.screenIsLocked())
        ping();
    if (link_.s_.settings.nearKeepAwake && isNear())
        keepAwake();
}

void PhonePresence::startProbe()
{
    if (!link_.s_.makeProbe)
        return;
    probe_ = link_.s_.makeProbe();
    probe_->onProof = [this](const NearProof& proof, const Bytes& nonce, double sentAt,
                             std::int64_t rssi, const Uuid& peer) {
        if (handleProof(proof, nonce, sentAt, rssi))
            probe_->proofVerified(peer);
    };
    probe_->diag = [this](const std::string& text) { link_.diag(text); };
}

void PhonePresence::ping()
{
    if (!link_.pm_)
        return;
    const auto on = link_.active();
    if (probe_ && std::any_of(on.begin(), on.end(),
                              [](const PairedPhone& p) { return p.isIPhone() && p.nearPub; })) {
        // A central known to carry another kind of phone is not asked as an iPhone.
        std::vector<Uuid> candidates;
        for (const auto* list : {&link_.nearSubs_, &link_.reqSubs_})
            for (const auto& central : *list) {
                const auto mapped = centralPhone_.find(central.identifier);
                const PairedPhone* phone = mapped == centralPhone_.end()
                                               ? nullptr
                                               : findPhone(link_.phones.get(), mapped->second);
                if (!phone || phone->isIPhone())
                    candidates.push_back(central.identifier);
            }
        probe_->ask(candidates);
    }
    if (link_.nearSubs_.empty()) {
        link_.diag(L("спросить «ты рядом?» некого — смартфон не подписан"));
        return;
    }
    Bytes nonce = KestranCrypto::randomBytes(KestranCrypto::kNonceBytes);
    lastPing_ = Ping{nonce, link_.now()};
    const Bytes message = Wire::encode(PresencePing{link_.s_.settings.macID(), std::move(nonce)});
    if (!link_.pm_->updateValue(message, KestranBLE::presence, std::nullopt))
        link_.diag(L("очередь Bluetooth занята — вопрос «ты рядом?» не ушёл"));
}

void PhonePresence::handleNear(const Bytes& bytes, const Central& central)
{
    const auto message = Wire::decode<PresenceMsg>(bytes);
    if (!message)
        return;
    if (message->key && !acceptPresenceKey(*message->key))
        return;
    if (message->key && findPhone(link_.phones.get(), message->key->phoneID))
        mapCentral(central.identifier, message->key->phoneID);
    if (!message->reply)
        return;

    const PresenceReply& r = *message->reply;
    const auto on = link_.active();
    const PairedPhone* phone = findPhone(on, r.phoneID);
    if (!phone || !phone->nearPub) {
        foreignAnswer(r.phoneID);
        return;
    }
    if (!lastPing_ || lastPing_->nonce != r.nonce ||
        link_.now() - lastPing_->at >= KestranBLE::nearProofLifetime) {
        link_.diag(L("ответ «рядом» на старый запрос — пропускаю"));
        return;
    }
    const Bytes payload = KestranCrypto::nearPayload(link_.s_.settings.macID(), r.nonce, r.rssi);
    if (!KestranCrypto::validSig(*phone->nearPub, r.sig, payload)) {
        link_.diag(L("подпись ответа «рядом» не сошлась"));
        return;
    }
    mapCentral(central.identifier, phone->id);
    const PairedPhone verified = *phone;
    recordNear(verified, r.rssi, L("IPHONE: «%@» отвечает «рядом» (%@ дБм)", verified.name, r.rssi),
               "notify");
}

bool PhonePresence::acceptPresenceKey(const PresenceKey& k)
{
    auto list = link_.phones.get();
    PairedPhone* entry = findPhone(list, k.phoneID);
    if (!entry)
        return true;
    const bool inWindow = within(k.ts, KestranCrypto::nowMs(link_.s_.clock), kKeySkewMs);
    // An older key than the one accepted last is refused; the same key again, which phones send
    // along with their answers, lets the answer through and changes nothing the phone did not
    // sign (its name).
    const auto last = acceptedKeys_.find(k.phoneID);
    const bool same =
        last != acceptedKeys_.end() && k.ts == last->second.ts && k.pub == last->second.pub;
    const bool newer = last == acceptedKeys_.end() || k.ts > last->second.ts;
    if (!inWindow || !(newer || same) ||
        !KestranCrypto::validSig(
            entry->pub, k.sig,
            KestranCrypto::nearKeyPayload(link_.s_.settings.macID(), k.pub, k.ts))) {
        link_.logLimited(L("IPHONE: ключ «рядом» отклонён"));
        return false;
    }
    acceptedKeys_[k.phoneID] = AcceptedKey{k.ts, k.pub};

    bool changed = k.name && !same && entry->takeUnsignedName(*k.name);
    const bool newKey = entry->nearPub != k.pub;
    if (newKey) {
        entry->nearPub = k.pub;
        changed = true;
    }
    const std::string name = entry->name;
    if (changed) {
        link_.phones = std::move(list);
        link_.savePhones();
    }
    if (newKey)
        link_.log(L("IPHONE: ключ «рядом» получен от «%@»", name));
    return true;
}

bool PhonePresence::handleProof(const NearProof& proof, const Bytes& nonce, double sentAt,
                                std::int64_t rssi)
{
    const auto on = link_.active();
    const PairedPhone* phone = findPhone(on, proof.phoneID);
    if (!phone || !phone->nearPub) {
        foreignAnswer(proof.phoneID);
        return false;
    }
    const auto reason = KestranCrypto::verifyNearProof(
        proof, *phone->nearPub, link_.s_.settings.macID(), nonce, sentAt, link_.now());
    if (reason) {
        link_.diag(L("опрос «рядом»: ответ отклонён: %@", *reason));
        return false;
    }
    const PairedPhone verified = *phone;
    recordNear(
        verified, rssi,
        L("IPHONE: «%@» отвечает «рядом» (%@ дБм, компьютер спросил сам)", verified.name, rssi),
        "probe");
    return true;
}

void PhonePresence::foreignAnswer(const Uuid& phoneID)
{
    if (quietPhones_.contains(phoneID))
        return;
    if (quietPhones_.size() < kQuietPhonesLimit)
        quietPhones_.insert(phoneID);
    link_.diag(L("ответ «рядом» от неизвестного или выключенного смартфона"));
}

void PhonePresence::mapCentral(const Uuid& central, const Uuid& phoneID)
{
    if (!centralPhone_.contains(central) && centralPhone_.size() >= kCentralPhoneLimit)
        centralPhone_.erase(centralPhone_.begin());
    centralPhone_[central] = phoneID;
}

void PhonePresence::recordNear(const PairedPhone& phone, std::int64_t rssi,
                               const std::string& logLine, const std::string& key)
{
    const auto logged = nearLoggedAt_.find(key);
    if (logged == nearLoggedAt_.end() || link_.now() - logged->second >= kNearLogInterval) {
        nearLoggedAt_[key] = link_.now();
        link_.log(logLine);
    }
    link_.lastNear = PhoneLink::NearAnswer{link_.now(), rssi};
    auto by = link_.nearBy.get();
    by[phone.id] = PhoneLink::NearAnswer{link_.now(), rssi};
    link_.nearBy = std::move(by);
    if (nearWaiters_.empty())
        return;
    const bool near = isNear();
    std::vector<NearWaiter> taken = std::move(nearWaiters_);
    nearWaiters_.clear();
    for (auto& waiter : taken)
        waiter.done(near, rssi);
}

bool PhonePresence::isNear() const
{
    const auto& last = link_.lastNear.get();
    return last && link_.now() - last->at < kNearFresh &&
           last->rssi >= link_.s_.settings.nearRSSI.get();
}

void PhonePresence::checkNear(double timeout, NearDone done)
{
    const auto on = link_.active();
    if (std::none_of(on.begin(), on.end(), [](const PairedPhone& p) { return p.nearPub; })) {
        done(false, std::nullopt);
        return;
    }
    const std::uint64_t id = ++nextWaiter_;
    nearWaiters_.push_back({id, link_.now() + timeout, std::move(done)});
    ping();
    nearAgain(id);
}

// Each check keeps its own deadline: an earlier check's deadline never answers a later one.
void PhonePresence::nearAgain(std::uint64_t waiter)
{
    std::weak_ptr<int> alive = alive_;
    link_.s_.main.postAfter(kNearRepeat, [this, alive, waiter] {
        if (!alive.lock())
            return;
        const auto it = std::find_if(nearWaiters_.begin(), nearWaiters_.end(),
                                     [&](const NearWaiter& w) { return w.id == waiter; });
        if (it == nearWaiters_.end())
            return;
        if (link_.now() >= it->deadline) {
            NearDone done = std::move(it->done);
            nearWaiters_.erase(it);
            done(false, std::nullopt);
            return;
        }
        ping();
        nearAgain(waiter);
    });
}

void PhonePresence::testNear(std::function<void(const std::map<Uuid, std::int64_t>&)> done)
{
    const double started = link_.now();
    ping();
    std::weak_ptr<int> alive = alive_;
    link_.s_.main.postAfter(kTestPingAgain, [this, alive] {
        if (alive.lock())
            ping();
    });
    link_.s_.main.postAfter(kTestAnswer, [this, alive, started, done = std::move(done)] {
        if (!alive.lock())
            return;
        std::map<Uuid, std::int64_t> result;
        for (const auto& [id, answer] : link_.nearBy.get())
            if (answer.at >= started)
                result[id] = answer.rssi;
        done(result);
    });
}

void PhonePresence::keepAwake()
{
    // Activity declared on a locked screen would only light the lock screen.
    if (link_.s_.session.screenIsLocked() || link_.now() - lastActivity_ <= kKeepAwakeInterval)
        return;
    lastActivity_ = link_.now();
    link_.s_.session.declareUserActivity(L("KESTRAN: iPhone рядом"));
}

std::string PhoneLink::approxMeters(std::int64_t rssi)
{
    const double d = std::pow(10.0, (-50.5 - static_cast<double>(rssi)) / 31.5);
    if (d < 0.5)
        return L("меньше 0,5 м");
    if (d > 15)
        return L("дальше 15 м");
    if (d < 3) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", d);
        std::string number = text;
        for (char& c : number)
            if (c == '.')
                c = ',';
        return "≈ " + number + L(" м");
    }
    return L("≈ %@ м", static_cast<long long>(std::llround(d)));
}

} // namespace kestran
