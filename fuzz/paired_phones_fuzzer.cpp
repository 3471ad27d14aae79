// The stored paired-phone document: any bytes either decode to a list that encodes and decodes
// back to itself, nothing left out the second time, or to nothing.
#include "phone/paired_phone.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestran;
    const auto decoded = PairedPhones::decode(Bytes(data, data + size));
    if (!decoded)
        return 0;
    const auto again = PairedPhones::decode(PairedPhones::encode(decoded->phones));
    if (!again || again->phones != decoded->phones || again->leftOut != 0)
        std::abort();
    return 0;
}
