// The Face ID request: a fresh challenge to the subscribed phones, and the check of the answer.
#include "phone/face_id_request.h"

#include "app/app_settings.h"
#include "app/l10n.h"
#include "phone/kestran_ble.h"
#include "phone/kestran_crypto.h"
#include "phone/phone_link.h"
#include "phone/wire.h"
#include "platform/loop/main_queue.h"

#include <algorithm>

namespace kestran {

void FaceIDRequest::answerEnded(const UnlockDone& done)
{
    if (done)
        done(UnlockFailure{UnlockFailure::Kind::ended, L("запрос на разблокировку отменён")});
}

void FaceIDRequest::request(double timeout, UnlockDone done)
{
    ++generation_;
    const auto on = link_.active();
    if (std::none_of(on.begin(), on.end(), [](const PairedPhone& p) { return p.isIPhone(); })) {
        done(UnlockFailure{UnlockFailure::Kind::notPaired, L("iPhone не привязан или выключен")});
        return;
    }
    if (!link_.pm_) {
        done(UnlockFailure{UnlockFailure::Kind::notConnected,
                           L("iPhone не подключён по Bluetooth")});
        return;
    }
    std::weak_ptr<int> alive = alive_;
    if (link_.reqSubs_.empty()) {
        std::optional<Waiting> replaced = std::move(waiting_);
        const Uuid id = Uuid::random();
        waiting_ = Waiting{id, timeout, std::move(done)};
        link_.log(L("IPHONE: телефон пока не на связи — жду его до %@ с",
                    static_cast<int>(PhoneLink::phoneWait)));
        link_.ensureAdvertising(L("ожидание iPhone"));
        link_.s_.main.postAfter(PhoneLink::phoneWait, [this, alive, id] {
            if (!alive.lock() || !waiting_ || waiting_->id != id)
                return;
            UnlockDone expired = std::move(waiting_->done);
            waiting_.reset();
            expired(UnlockFailure{UnlockFailure::Kind::notConnected,
                                  L("iPhone не подключён по Bluetooth")});
        });
        if (replaced)
            answerEnded(replaced->done);
        return;
    }

    const Bytes nonce = KestranCrypto::randomBytes(KestranCrypto::kNonceBytes);
    const Bytes bytes = Wire::encode(
        UnlockRequest{link_.s_.settings.macID(), nonce, KestranCrypto::nowMs(link_.s_.clock)});
    current_ = bytes;
    std::optional<Pending> replaced = std::move(pending_);
    pending_ = Pending{nonce, link_.now(), std::move(done)};
    // An older request still queued is over as well.
    if (link_.pm_->updateValue(bytes, KestranBLE::request, std::nullopt))
        unsent_.reset();
    else
        unsent_ = Unsent{bytes, KestranBLE::request};
    link_.log(
        L("IPHONE: запрос на разблокировку отправлен (подписчиков: %@)", link_.reqSubs_.size()));
    link_.s_.main.postAfter(std::min(KestranBLE::requestLifetime, timeout), [this, alive, nonce] {
        if (!alive.lock() || !pending_ || pending_->nonce != nonce)
            return;
        UnlockDone late = std::move(pending_->done);
        pending_.reset();
        late(UnlockFailure{UnlockFailure::Kind::notConfirmed, L("iPhone не ответил вовремя")});
    });
    if (replaced)
        answerEnded(replaced->done);
}

void FaceIDRequest::cancel()
{
    ++generation_;
    std::optional<Pending> pending = std::move(pending_);
    std::optional<Waiting> waiting = std::move(waiting_);
    pending_.reset();
    waiting_.reset();
    current_.clear();
    if (pending)
        answerEnded(pending->done);
    if (waiting)
        answerEnded(waiting->done);
}

void FaceIDRequest::phoneSubscribed()
{
    if (!waiting_)
        return;
    Waiting waiting = std::move(*waiting_);
    waiting_.reset();
    link_.log(L("IPHONE: телефон подключился — отправляю запрос"));
    std::weak_ptr<int> alive = alive_;
    const std::uint64_t generation = generation_;
    link_.s_.main.post([this, alive, generation, waiting = std::move(waiting)] {
        if (!alive.lock())
            return;
        // A newer request or a cancel came in between: this one is over.
        if (generation != generation_) {
            answerEnded(waiting.done);
            return;
        }
        request(waiting.timeout, waiting.done);
    });
}

void FaceIDRequest::sendUnsent(Peripheral& pm)
{
    // What was queued belongs to the request in flight: once that is over (answered, timed out,
    // cancelled), no phone may be asked any more.
    if (!pending_)
        unsent_.reset();
    if (unsent_ && pm.updateValue(unsent_->value, unsent_->characteristic, std::nullopt))
        unsent_.reset();
}

void FaceIDRequest::handleResponse(const Bytes& bytes, const Central& central)
{
    const auto response = Wire::decode<UnlockResponse>(bytes);
    if (!response) {
        link_.logLimited(L("IPHONE: непонятный ответ"));
        return;
    }
    if (!pending_) {
        link_.logLimited(L("IPHONE: ответ без активного запроса — игнор"));
        return;
    }
    const auto on = link_.active();
    const PairedPhone* phone = findPhone(on, response->phoneID);
    if (!phone) {
        link_.logLimited(L("IPHONE: ответ от непривязанного телефона — игнор"));
        return;
    }
    const auto rejected =
        KestranCrypto::verifyUnlock(*response, phone->pub, link_.s_.settings.macID(),
                                    pending_->nonce, pending_->sentAt, link_.now());
    if (rejected) {
        link_.logLimited(L("IPHONE: ответ отклонён: %@", *rejected));
        return;
    }

    UnlockDone done = std::move(pending_->done);
    pending_.reset();
    current_.clear();
    link_.presence_.mapCentral(central.identifier, phone->id);
    const std::string name = phone->name;
    if (response->model) {
        auto list = link_.phones.get();
        PairedPhone* entry = findPhone(list, phone->id);
        if (entry && entry->takeUnsignedName(*response->model)) {
            link_.phones = std::move(list);
            link_.savePhones();
        }
    }
    link_.lastEvent = L("Face ID подтверждён на «%@»", name);
    std::string line = L("IPHONE: Face ID подтверждён на «%@», подпись верна", name);
    if (response->rssi)
        line += L(", сигнал %@ дБм", *response->rssi);
    link_.log(line);
    done(std::nullopt);
}

} // namespace kestran
