#include "unlock/unbuilt_services.h"

#include "app/l10n.h"

namespace kestran {

void UnbuiltPhoneProofs::checkNear(double, std::function<void(const NearAnswer&)> done)
{
    done(NearAnswer{});
}

void UnbuiltPhoneProofs::requestUnlock(
    double, std::function<void(const std::optional<RequestFailure>&)> done)
{
    done(RequestFailure{L("iPhone не привязан или выключен"), true});
}

} // namespace kestran
