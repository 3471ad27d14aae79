// Feeds arbitrary text to the pairing URL reader and the Base64 decoders. A code that reads must
// give a URL that reads back to the same code; decoded Base64 must encode to the same text.
#include "base/base64.h"
#include "phone/pairing_code.h"

#include <cstdlib>
#include <string_view>

using namespace kestran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto code = PairingCode::fromURL(text)) {
        if (code->secret.size() != 32)
            std::abort();
        const auto again = PairingCode::fromURL(code->url());
        if (!again || !(*again == *code))
            std::abort();
    }
    if (const auto bytes = base64Decode(text)) {
        if (base64Encode(*bytes) != text)
            std::abort();
    }
    if (const auto bytes = base64URLDecode(text)) {
        if (base64URLDecode(base64URLEncode(*bytes)) != bytes)
            std::abort();
    }
    return 0;
}
