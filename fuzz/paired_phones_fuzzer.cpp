// The stored paired-phone document: any bytes either decode to a list that encodes and decodes
// back to itself, or to nothing.
#include "phone/paired_phone.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestran;
    const auto phones = PairedPhones::decode(Bytes(data, data + size));
    if (phones && PairedPhones::decode(PairedPhones::encode(*phones)) != phones)
        std::abort();
    return 0;
}
