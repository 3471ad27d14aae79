// Reads served by offset, write batches answered and then handed to their flow, and the resend
// of a refused notification.
#include "app/app_settings.h"
#include "app/l10n.h"
#include "phone/gatt_writes.h"
#include "phone/kestran_ble.h"
#include "phone/phone_link.h"
#include "phone/wire.h"

namespace kestran {

void PhoneLink::peripheralDidReceiveRead(const AttRequest& request)
{
    Bytes value;
    if (request.characteristic == KestranBLE::info) {
        value = Wire::encode(MacInfo{1, s_.settings.macID(), macName()});
        if (request.offset == 0)
            logLimited(L("IPHONE: телефон подключился и читает данные компьютера"));
    } else if (request.characteristic == KestranBLE::request) {
        value = request_.current();
    } else {
        pm_->respond(request, AttResult::requestNotSupported);
        return;
    }
    if (request.offset > value.size()) {
        pm_->respond(request, AttResult::invalidOffset);
        return;
    }
    pm_->respond(request, AttResult::success,
                 Bytes(value.begin() + static_cast<std::ptrdiff_t>(request.offset), value.end()));
}

void PhoneLink::peripheralDidReceiveWrite(const std::vector<AttRequest>& requests)
{
    if (requests.empty())
        return;
    const AttRequest& first = requests.front();
    const Uuid& target = first.characteristic;
    if (target != KestranBLE::response && target != KestranBLE::pair &&
        target != KestranBLE::presence) {
        pm_->respond(first, AttResult::writeNotPermitted);
        return;
    }
    // Answered before the content is looked at: a phone never waits for our checks.
    pm_->respond(first, AttResult::success);
    const Bytes joined = joinWrites(requests);
    if (target == KestranBLE::response)
        request_.handleResponse(joined, first.central);
    else if (target == KestranBLE::pair)
        handlePair(joined, first.central);
    else
        presence_.handleNear(joined, first.central);
}

void PhoneLink::peripheralIsReadyToUpdateSubscribers()
{
    request_.sendUnsent(*pm_);
}

} // namespace kestran
