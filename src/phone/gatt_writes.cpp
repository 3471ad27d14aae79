#include "phone/gatt_writes.h"

#include <algorithm>

namespace kestran {

Bytes joinWrites(const std::vector<AttRequest>& requests)
{
    if (requests.empty())
        return {};
    std::vector<const AttRequest*> sorted;
    for (const auto& r : requests)
        if (r.characteristic == requests.front().characteristic && r.value)
            sorted.push_back(&r);
    std::stable_sort(sorted.begin(), sorted.end(), [](const AttRequest* a, const AttRequest* b) {
        return a->offset < b->offset;
    });
    Bytes joined;
    for (const auto* r : sorted)
        joined.insert(joined.end(), r->value->begin(), r->value->end());
    return joined;
}

} // namespace kestran
