// The fuzzed code needs only the lookup of localised texts from the application library, which
// would bring the resources and the rest of the application along; the key is enough here.
#include "app/l10n.h"

namespace kestran {

std::string L(const LS& text)
{
    return text.key;
}

} // namespace kestran
