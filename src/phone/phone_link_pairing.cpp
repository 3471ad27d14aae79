// QR pairing: a one-time code for five minutes, and the check of the phone's pairing request.
#include "app/app_settings.h"
#include "app/l10n.h"
#include "base/utf8.h"
#include "phone/kestran_ble.h"
#include "phone/phone_link.h"
#include "phone/phone_text.h"
#include "phone/wire.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"

#include <algorithm>

namespace kestran {

void PhoneLink::startPairing()
{
    start();
    pairing = PairingCode::random(s_.settings.macID(), macName());
    pairingDeadline_ = now() + KestranBLE::pairingLifetime;
    pairingExpires = s_.clock.wall() + KestranBLE::pairingLifetime;
    const bool advertising = pm_ && pm_->isAdvertising();
    log(L("IPHONE: QR для привязки создан, действует 5 минут; Bluetooth: %@, реклама %@",
          L(status.get()), advertising ? L("идёт") : L("НЕ идёт")));
    ensureAdvertising("QR");
    std::weak_ptr<int> alive = alive_;
    s_.main.postAfter(KestranBLE::pairingLifetime, [this, alive] {
        if (!alive.lock() || !pairingDeadline_ || now() < *pairingDeadline_)
            return;
        cancelPairing();
    });
}

void PhoneLink::cancelPairing()
{
    pairingDeadline_.reset();
    pairing = std::nullopt;
    pairingExpires = std::nullopt;
}

void PhoneLink::handlePair(const Bytes& bytes, const Central& central)
{
    const auto request = Wire::decode<PairRequest>(bytes);
    if (!request) {
        reply(central, false, L("непонятный запрос"));
        return;
    }
    if (!pairing.get() || !pairingDeadline_ || !(now() < *pairingDeadline_)) {
        logLimited(L("IPHONE: запрос привязки, но QR не активен"));
        reply(central, false, L("QR-код не активен, создай новый на компьютере"));
        return;
    }
    if (!KestranCrypto::verifyPair(*request, *pairing.get())) {
        logLimited(L("IPHONE: запрос привязки с неверным кодом"));
        reply(central, false, L("код не подошёл"));
        return;
    }

    if (pendingPair_) {
        // The code pairs one phone: the save in flight decides whether it did.
        logLimited(L("IPHONE: запрос привязки, пока сохраняется предыдущая"));
        reply(central, false,
              L("Компьютер ещё сохраняет предыдущую привязку, попробуй через несколько секунд"));
        return;
    }

    pendingPair_ = PendingPair{central,
                               PairedPhone{request->phoneID, cleanPhoneText(request->name),
                                           request->pub, s_.clock.wall() - kSecondsFrom1970To2001,
                                           std::nullopt, std::nullopt},
                               *pairing.get(), writes_ + 1};
    savePhones([this](bool saved) { pairSaved(saved); });
}

void PhoneLink::pairSaved(bool saved)
{
    const PendingPair pair = std::move(*pendingPair_);
    pendingPair_.reset();
    if (!saved) {
        // Not stored means not paired: the phone is told so and the code stays open. The writes
        // queued after this one carried the phone, so the list without it goes after them.
        if (writes_ > pair.write)
            savePhones();
        reply(pair.central, false, L("Компьютер не смог сохранить привязку"));
        return;
    }
    phones = withPhone(phones.get(), pair.phone);
    // A code opened meanwhile is left open.
    if (pairing.get() == pair.code)
        cancelPairing();
    const std::string& name = pair.phone.name;
    lastEvent = L("Привязан «%@»", name);
    log(L("IPHONE: привязан «%@»", name));
    if (s_.settings.mode.get() == UnlockMode::camera) {
        s_.settings.mode = UnlockMode::both;
        log(L("РЕЖИМ: был «только камера» — включил «камера компьютера и iPhone»"));
    }
    reply(pair.central, true, std::nullopt);
}

void PhoneLink::reply(const Central& central, bool ok, const std::optional<std::string>& error)
{
    // The result goes out as one value: a host name too long for it is cut, on a character
    // boundary, until the whole result fits.
    std::string name = macName();
    Bytes bytes = Wire::encode(PairResult{ok, name, error});
    while (bytes.size() > KestranBLE::maximumValueLength && !name.empty()) {
        const std::size_t over = bytes.size() - KestranBLE::maximumValueLength;
        name = utf8Prefix(name, name.size() > over ? name.size() - over : 0);
        bytes = Wire::encode(PairResult{ok, name, error});
    }
    if (pm_)
        pm_->updateValue(bytes, KestranBLE::pair, std::vector<Central>{central});
}

} // namespace kestran
