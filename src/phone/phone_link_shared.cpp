// The application's phone link, as the program's owner made it.
#include "base/made.h"
#include "phone/phone_link.h"

namespace kestran {

PhoneLink& PhoneLink::shared()
{
    return Made<PhoneLink>::get();
}

} // namespace kestran
