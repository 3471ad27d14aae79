#include "base/uuid.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

namespace kestran {

Uuid Uuid::random()
{
    Storage bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // An identifier from a broken random source could collide with another one.
            std::fputs("KESTRAN: system random source failed\n", stderr);
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes[6] = (bytes[6] & 0x0F) | 0x40; // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80; // RFC 4122 variant
    return Uuid(bytes);
}

std::string Uuid::text() const
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += kHex[bytes_[i] >> 4];
        out += kHex[bytes_[i] & 0x0F];
    }
    return out;
}

} // namespace kestran
