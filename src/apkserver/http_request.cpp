#include "apkserver/http_request.h"

#include <algorithm>

namespace kestran {

HttpRoute routeRequest(std::string_view requestLine)
{
    std::string_view path = "/";
    int word = 0;
    std::size_t at = 0;
    while (at < requestLine.size()) {
        const std::size_t start = requestLine.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        std::size_t end = requestLine.find(' ', start);
        if (end == std::string_view::npos)
            end = requestLine.size();
        if (++word == 2) {
            path = requestLine.substr(start, end - start);
            break;
        }
        at = end;
    }
    if (path.starts_with("/kestran.apk"))
        return HttpRoute::package;
    if (path == "/" || path.starts_with("/?"))
        return HttpRoute::page;
    return HttpRoute::notFound;
}

void RequestLineReader::add(const char* data, std::size_t size)
{
    const std::size_t kept = std::min(size, room());
    const std::size_t before = received_.size();
    received_.append(data, kept);
    if (lineEnd_ == std::string::npos) {
        const std::size_t lf = received_.find('\n', before);
        if (lf != std::string::npos)
            lineEnd_ = lf;
    }
}

std::string_view RequestLineReader::line() const
{
    std::string_view text(received_);
    if (lineEnd_ != std::string::npos)
        text = text.substr(0, lineEnd_);
    if (text.ends_with('\r'))
        text.remove_suffix(1);
    return text;
}

} // namespace kestran
