#include "wiring/phone_link_proofs.h"

#include "phone/phone_link.h"

namespace kestran {

namespace {

RequestFailure::Kind kindOf(UnlockFailure::Kind kind)
{
    switch (kind) {
    case UnlockFailure::Kind::notPaired:
        return RequestFailure::Kind::notPaired;
    case UnlockFailure::Kind::notConnected:
        return RequestFailure::Kind::notConnected;
    case UnlockFailure::Kind::ended:
        return RequestFailure::Kind::ended;
    case UnlockFailure::Kind::notConfirmed:
        break;
    }
    return RequestFailure::Kind::notConfirmed;
}

} // namespace

std::optional<std::string> PhoneLinkProofs::phonesUnknown() const
{
    return link_.phonesUnknown();
}

bool PhoneLinkProofs::phonesPending() const
{
    return link_.phonesKnown.get() == PhoneLink::PhonesKnown::reading;
}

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

Connection PhoneLinkProofs::onPhonesChanged(std::function<void()> handler)
{
    Connection list =
        link_.phones.changed.connect([handler](const std::vector<PairedPhone>&) { handler(); });
    Connection known =
        link_.phonesKnown.changed.connect([handler](const PhoneLink::PhonesKnown&) { handler(); });
    return Connection([list, known]() mutable {
        list.disconnect();
        known.disconnect();
    });
}

bool PhoneLinkProofs::canRequest() const
{
    return link_.canRequest();
}

void PhoneLinkProofs::start()
{
    link_.start();
}

void PhoneLinkProofs::checkNear(double timeoutSeconds, std::function<void(const NearResult&)> done)
{
    link_.checkNear(timeoutSeconds,
                    [done = std::move(done)](bool near, std::optional<std::int64_t> rssi) {
                        done(NearResult{near, rssi});
                    });
}

void PhoneLinkProofs::requestUnlock(double timeoutSeconds,
                                    std::function<void(const std::optional<RequestFailure>&)> done)
{
    link_.requestUnlock(timeoutSeconds,
                        [done = std::move(done)](const std::optional<UnlockFailure>& failure) {
                            if (!failure) {
                                done(std::nullopt);
                                return;
                            }
                            done(RequestFailure{kindOf(failure->kind), failure->text});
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
