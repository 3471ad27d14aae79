// Presence checks. Until they are built no phone counts as near: checks answer at once with
// "not near", and pings and presence messages do nothing.
#include "app/app_settings.h"
#include "app/l10n.h"
#include "phone/phone_link.h"
#include "platform/session/session.h"

#include <cmath>
#include <cstdio>

namespace kestran {

void PhoneLink::presenceTick()
{
    if (s_.settings.nearKeepAwake && !s_.session.screenIsLocked())
        ping();
    if (s_.settings.nearKeepAwake && isNear())
        keepAwake();
}

void PhoneLink::ping() {}

void PhoneLink::keepAwake() {}

void PhoneLink::handleNear(const Bytes&, const Central&) {}

bool PhoneLink::isNear() const
{
    return false;
}

void PhoneLink::checkNear(double, NearDone done)
{
    done(false, std::nullopt);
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
