#include "base/bytes.h"

#include <cstring>

namespace kestran {

void wipe(void* data, std::size_t size)
{
    if (!data || size == 0)
        return;
    volatile auto* p = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = 0;
}

} // namespace kestran
