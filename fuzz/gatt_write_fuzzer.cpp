// A write batch as phones send it: pieces with offsets, joined and decoded as each message a
// writable characteristic takes, and the names cleaned as the link keeps them.
#include "phone/gatt_writes.h"
#include "phone/phone_text.h"
#include "phone/wire.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestran;
    // Each piece: one byte of offset, one byte of length, then that many value bytes.
    std::vector<AttRequest> pieces;
    std::size_t i = 0;
    while (i + 2 <= size) {
        const std::size_t offset = data[i];
        const std::size_t length = std::min<std::size_t>(data[i + 1], size - i - 2);
        pieces.push_back(AttRequest{0, {}, {}, offset, Bytes(data + i + 2, data + i + 2 + length)});
        i += 2 + length;
    }
    const Bytes joined = joinWrites(pieces);
    if (auto response = Wire::decode<UnlockResponse>(joined); response && response->model)
        (void)cleanPhoneText(*response->model);
    if (auto request = Wire::decode<PairRequest>(joined)) {
        const std::string name = cleanPhoneText(request->name);
        if (name.size() > 4 * kPhoneNameLimit)
            std::abort();
    }
    (void)Wire::decode<PresenceMsg>(joined);
    return 0;
}
