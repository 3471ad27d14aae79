#include "hud/hud_panels.h"

#include <algorithm>
#include <climits>

namespace kestran {

int hudStyle(long long raw)
{
    return int(std::clamp<long long>(raw, INT_MIN, INT_MAX));
}

} // namespace kestran
