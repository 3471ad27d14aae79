#include "unlock/phone_link_proofs.h"

#include "app/l10n.h"
#include "phone/phone_link.h"

namespace kestran {

bool PhoneLinkProofs::hasPairedPhones() const
{
    return !link_.phones.get().empty();
}

std::vector<ActivePhone> PhoneLinkProofs::activePhones() const
{
    std::vector<ActivePhone> out;
    for (const auto& phone : link_.active())
        out.push_back({phone.name, phone.isIPhone()});
    return out;
}

bool PhoneLinkProofs::canRequest() const
{
    return link_.canRequest();
}

void PhoneLinkProofs::start()
{
    link_.start();
}

void PhoneLinkProofs::checkNear(double timeoutSeconds, std::function<void(const NearAnswer&)> done)
{
    link_.checkNear(timeoutSeconds,
                    [done = std::move(done)](bool near, std::optional<std::int64_t> rssi) {
                        done(NearAnswer{near, rssi});
                    });
}

void PhoneLinkProofs::requestUnlock(double timeoutSeconds,
                                    std::function<void(const std::optional<RequestFailure>&)> done)
{
    link_.requestUnlock(
        timeoutSeconds, [done = std::move(done)](const std::optional<std::string>& failure) {
            if (!failure) {
                done(std::nullopt);
                return;
            }
            // Only a phone that was asked and did not confirm in time counts against the owner;
            // no phone, no connection or an ended request are technical.
            done(RequestFailure{*failure, *failure != L("iPhone не ответил вовремя")});
        });
}

void PhoneLinkProofs::cancelRequest()
{
    link_.cancelRequest();
}

std::string PhoneLinkProofs::approxMeters(std::int64_t rssi) const
{
    return PhoneLink::approxMeters(rssi);
}

} // namespace kestran
