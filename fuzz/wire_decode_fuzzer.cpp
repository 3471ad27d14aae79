// Feeds arbitrary bytes to the decoder of every message. Whatever decodes must encode again and
// decode to the same value.
#include "phone/wire.h"

#include <cstdlib>

using namespace kestran;

namespace {

template <class Message> void check(const Bytes& input)
{
    const auto message = Wire::decode<Message>(input);
    if (!message)
        return;
    const Bytes encoded = Wire::encode(*message);
    if (encoded.empty())
        std::abort(); // decoded text is UTF-8, so it must encode
    const auto again = Wire::decode<Message>(encoded);
    if (!again || !(*again == *message) || Wire::encode(*again) != encoded)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes input(data, data + size);
    check<MacInfo>(input);
    check<UnlockRequest>(input);
    check<UnlockResponse>(input);
    check<PresencePing>(input);
    check<PresenceReply>(input);
    check<NearProof>(input);
    check<PresenceKey>(input);
    check<PresenceMsg>(input);
    check<PairRequest>(input);
    check<PairResult>(input);
    return 0;
}
