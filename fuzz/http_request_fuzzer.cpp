// Feeds arbitrary bytes, cut into pieces as a network would deliver them, to the request-line
// reader and the router. However the bytes are cut, the line must come out the same, stay within
// the limit and hold no line feed.
#include "apkserver/http_request.h"

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace kestran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 64; // the first byte chooses the cut
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    RequestLineReader whole;
    whole.add(text, length);
    RequestLineReader cut;
    for (std::size_t at = 0; at < length && !cut.complete(); at += piece)
        cut.add(text + at, std::min(piece, length - at));

    const std::string line(whole.line());
    if (std::string(cut.line()) != line || line.size() > RequestLineReader::kLimit ||
        line.find('\n') != std::string::npos)
        std::abort();
    if (routeRequest(line) != routeRequest(cut.line()))
        std::abort();
    return 0;
}
