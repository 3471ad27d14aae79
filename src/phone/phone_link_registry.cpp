// The paired-phone list: loaded from the keychain (again while it could not be read), written back
// whole after every change, both on the keyring's executor.
#include "app/keychain.h"
#include "app/l10n.h"
#include "phone/phone_link.h"
#include "platform/loop/main_queue.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace kestran {

void PhoneLink::loadPhones(bool allowUI)
{
    loading_ = true;
    MainQueue& main = s_.main;
    std::weak_ptr<int> alive = alive_;
    s_.keyring.post([this, &main, alive, allowUI] {
        KCResult read = Keychain::get(phonesService, allowUI);
        main.post([this, alive, read = std::move(read)] {
            if (alive.lock())
                listLoaded(read);
        });
    });
}

void PhoneLink::listLoaded(const KCResult& read)
{
    loading_ = false;
    const bool again = std::exchange(readAgain_, false);
    std::optional<PairedPhones::Decoded> loaded;
    if (read.isOk())
        loaded = PairedPhones::decode(read.data);
    if (!loaded && read.kind != KCResult::Kind::notFound) {
        const PhonesKnown why =
            read.kind == KCResult::Kind::locked ? PhonesKnown::locked : PhonesKnown::unreadable;
        // Whatever is stored stays as it is: saving now would drop every phone in it. Said once;
        // the reason shown follows each read.
        const bool first = phonesKnown.get() == PhonesKnown::reading;
        if (phonesKnown.get() != why)
            phonesKnown = why;
        if (first) {
            storeError = L("Список привязанных телефонов не прочитан из связки ключей — изменения "
                           "не сохранятся");
            log(L("IPHONE: список привязанных телефонов не прочитан (%@) — сохраняю только в "
                  "памяти",
                  *phonesUnknown()));
        }
        // The keyring changed during the read: it may answer now.
        if (again)
            loadPhones(false);
        return;
    }
    // Until now the list in memory stayed empty (no pairing is kept that was not stored), so the
    // stored one replaces nothing.
    if (phonesKnown.get() != PhonesKnown::reading) {
        storeError = std::nullopt;
        log(L("IPHONE: список привязанных телефонов прочитан из связки ключей"));
    }
    if (loaded) {
        // Kept as stored: only a change of the list writes it.
        if (loaded->leftOut > 0)
            log(L("IPHONE: пропущены записи списка привязанных телефонов: %@ (повторный id, "
                  "негодный ключ, невозможная дата или больше телефонов, чем %@)",
                  loaded->leftOut, PairedPhones::kMaxPhones));
        phones = std::move(loaded->phones);
    }
    // Last, so that whoever follows it finds the list in place.
    phonesKnown = PhonesKnown::known;
}

std::optional<std::string> PhoneLink::phonesUnknown() const
{
    switch (phonesKnown.get()) {
    case PhonesKnown::reading:
        return L("связка ключей ещё не ответила");
    case PhonesKnown::locked:
        return L("связка ключей заперта — открой её, и KESTRAN прочтёт список");
    case PhonesKnown::unreadable:
        return L("связка ключей не отдала список");
    case PhonesKnown::known:
        break;
    }
    return std::nullopt;
}

void PhoneLink::follow(SecretServiceEvent event)
{
    // A list that was read is the one kept, and written to whatever keyring comes.
    if (event == SecretServiceEvent::stopped || phonesKnown.get() == PhonesKnown::known)
        return;
    if (loading_) {
        readAgain_ = true;
        return;
    }
    // No prompt: a signal is not the user asking; the keyring unlocked is read as it is.
    loadPhones(false);
}

void PhoneLink::savePhones(std::function<void(bool)> done)
{
    // Until the stored list is read, a write would drop the phones in it.
    if (phonesKnown.get() != PhonesKnown::known) {
        if (done)
            done(false);
        return;
    }
    MainQueue& main = s_.main;
    std::weak_ptr<int> alive = alive_;
    const Bytes document = PairedPhones::encode(
        pendingPair_ ? withPhone(phones.get(), pendingPair_->phone) : phones.get());
    ++writes_;
    // The worker is serial: each write carries the whole list, so the last one is the newest.
    s_.keyring.post([this, &main, alive, document, done = std::move(done)] {
        const std::int32_t status = document.empty()
                                        ? KeychainStatus::internalError
                                        : Keychain::set(phonesService, document, phonesLabel);
        main.post([this, alive, status, done] {
            if (!alive.lock())
                return;
            const bool saved = listSaved(status);
            if (done)
                done(saved);
        });
    });
}

bool PhoneLink::listSaved(std::int32_t status)
{
    if (status != KeychainStatus::success) {
        log(L("IPHONE: список телефонов не сохранён: код %@", status));
        storeError = L("Список телефонов не сохранён в связке ключей (код %@)", status);
        return false;
    }
    if (storeError.get())
        storeError = std::nullopt;
    return true;
}

std::vector<PairedPhone> PhoneLink::active() const
{
    std::vector<PairedPhone> on;
    for (const auto& phone : phones.get())
        if (phone.isOn())
            on.push_back(phone);
    return on;
}

// Both take the phone by value: callers may hand in an entry of the list that is replaced here.
void PhoneLink::setEnabled(const PairedPhone phone, bool on)
{
    auto list = phones.get();
    const auto entry = std::find_if(list.begin(), list.end(),
                                    [&](const PairedPhone& p) { return p.id == phone.id; });
    if (entry == list.end())
        return;
    entry->disabled = on ? std::nullopt : std::optional<bool>(true);
    phones = std::move(list);
    savePhones();
    log(L("СМАРТФОН: «%@» %@", phone.name, on ? L("включён") : L("выключен")));
}

void PhoneLink::forget(const PairedPhone phone)
{
    auto list = phones.get();
    std::erase_if(list, [&](const PairedPhone& p) { return p.id == phone.id; });
    phones = std::move(list);
    savePhones();
    log(L("IPHONE: «%@» отвязан", phone.name));
}

} // namespace kestran
