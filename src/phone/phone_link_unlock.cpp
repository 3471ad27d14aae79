// The Face ID request: a fresh challenge to the subscribed phones, and the check of the answer.
#include "app/app_settings.h"
#include "app/l10n.h"
#include "phone/kestran_ble.h"
#include "phone/kestran_crypto.h"
#include "phone/phone_link.h"
#include "phone/phone_text.h"
#include "phone/wire.h"
#include "platform/loop/main_queue.h"

#include <algorithm>

namespace kestran {

namespace {

// Calls a `done` that lost its request to a newer one or to a cancel.
void answerEnded(const PhoneLink::UnlockDone& done)
{
    if (done)
        done(UnlockFailure{UnlockFailure::Kind::ended, L("запрос на разблокировку отменён")});
}

} // namespace

bool PhoneLink::canRequest() const
{
    const auto on = active();
    return !reqSubs_.empty() &&
           std::any_of(on.begin(), on.end(), [](const PairedPhone& p) { return p.isIPhone(); });
}

void PhoneLink::requestUnlock(double timeout, UnlockDone done)
{
    ++requestGeneration_;
    const auto on = active();
    if (std::none_of(on.begin(), on.end(), [](const PairedPhone& p) { return p.isIPhone(); })) {
        done(UnlockFailure{UnlockFailure::Kind::notPaired, L("iPhone не привязан или выключен")});
        return;
    }
    if (!pm_) {
        done(UnlockFailure{UnlockFailure::Kind::notConnected,
                           L("iPhone не подключён по Bluetooth")});
        return;
    }
    std::weak_ptr<int> alive = alive_;
    if (reqSubs_.empty()) {
        std::optional<WaitingRequest> replaced = std::move(waitingRequest_);
        const Uuid id = Uuid::random();
        waitingRequest_ = WaitingRequest{id, timeout, std::move(done)};
        log(L("IPHONE: телефон пока не на связи — жду его до %@ с", static_cast<int>(phoneWait)));
        ensureAdvertising(L("ожидание iPhone"));
        s_.main.postAfter(phoneWait, [this, alive, id] {
            if (!alive.lock() || !waitingRequest_ || waitingRequest_->id != id)
                return;
            UnlockDone expired = std::move(waitingRequest_->done);
            waitingRequest_.reset();
            expired(UnlockFailure{UnlockFailure::Kind::notConnected,
                                  L("iPhone не подключён по Bluetooth")});
        });
        if (replaced)
            answerEnded(replaced->done);
        return;
    }

    const Bytes nonce = KestranCrypto::randomBytes(16);
    const Bytes bytes =
        Wire::encode(UnlockRequest{s_.settings.macID(), nonce, KestranCrypto::nowMs(s_.clock)});
    currentRequest_ = bytes;
    std::optional<Pending> replaced = std::move(pending_);
    pending_ = Pending{nonce, now(), std::move(done)};
    if (!pm_->updateValue(bytes, KestranBLE::request, std::nullopt))
        unsent_ = Unsent{bytes, KestranBLE::request};
    log(L("IPHONE: запрос на разблокировку отправлен (%@ подписчиков)", reqSubs_.size()));
    s_.main.postAfter(std::min(KestranBLE::requestLifetime, timeout), [this, alive, nonce] {
        if (!alive.lock() || !pending_ || pending_->nonce != nonce)
            return;
        UnlockDone late = std::move(pending_->done);
        pending_.reset();
        late(UnlockFailure{UnlockFailure::Kind::notConfirmed, L("iPhone не ответил вовремя")});
    });
    if (replaced)
        answerEnded(replaced->done);
}

void PhoneLink::cancelRequest()
{
    ++requestGeneration_;
    std::optional<Pending> pending = std::move(pending_);
    std::optional<WaitingRequest> waiting = std::move(waitingRequest_);
    pending_.reset();
    waitingRequest_.reset();
    currentRequest_.clear();
    if (pending)
        answerEnded(pending->done);
    if (waiting)
        answerEnded(waiting->done);
}

void PhoneLink::handleResponse(const Bytes& bytes, const Central& central)
{
    const auto response = Wire::decode<UnlockResponse>(bytes);
    if (!response) {
        logLimited(L("IPHONE: непонятный ответ"));
        return;
    }
    if (!pending_) {
        logLimited(L("IPHONE: ответ без активного запроса — игнор"));
        return;
    }
    const auto on = active();
    const auto phone = std::find_if(
        on.begin(), on.end(), [&](const PairedPhone& p) { return p.id == response->phoneID; });
    if (phone == on.end()) {
        logLimited(L("IPHONE: ответ от непривязанного телефона — игнор"));
        return;
    }
    const auto rejected = KestranCrypto::verifyUnlock(*response, phone->pub, s_.settings.macID(),
                                                      pending_->nonce, pending_->sentAt, now());
    if (rejected) {
        logLimited(L("IPHONE: ответ отклонён: %@", *rejected));
        return;
    }

    UnlockDone done = std::move(pending_->done);
    pending_.reset();
    currentRequest_.clear();
    mapCentral(central.identifier, phone->id);
    const std::string name = phone->name;
    if (response->model) {
        const std::string model = cleanPhoneText(*response->model);
        auto list = phones.get();
        const auto entry = std::find_if(list.begin(), list.end(),
                                        [&](const PairedPhone& p) { return p.id == phone->id; });
        // The model is not signed: a rename may not turn an iPhone into something else.
        if (!model.empty() && entry != list.end() && entry->name != model &&
            model.starts_with("iPhone") == entry->isIPhone()) {
            entry->name = model;
            phones = std::move(list);
            savePhones();
        }
    }
    lastEvent = L("Face ID подтверждён на «%@»", name);
    std::string line = L("IPHONE: Face ID подтверждён на «%@», подпись верна", name);
    if (response->rssi)
        line += L(", сигнал %@ дБм", *response->rssi);
    log(line);
    done(std::nullopt);
}

} // namespace kestran
