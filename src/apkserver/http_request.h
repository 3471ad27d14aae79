#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestran {

// What one request asks for.
enum class HttpRoute { package, page, notFound };

// Routes a request line: its second blank-separated word is the path ("/" when there is none);
// "/kestran.apk…" is the package, "/" and "/?…" the page, anything else not found. The method
// and the rest of the line are ignored.
HttpRoute routeRequest(std::string_view requestLine);

// Collects the bytes of one request until its first line is whole: a line feed arrived or the
// limit was reached. Routing only looks at ASCII bytes, so the raw bytes route exactly as their
// UTF-8 decoding would.
class RequestLineReader {
public:
    static constexpr std::size_t kLimit = 16384;

    // Adds received bytes (at most room() of them are kept).
    void add(const char* data, std::size_t size);
    bool complete() const { return lineEnd_ != std::string::npos || received_.size() >= kLimit; }
    std::size_t room() const { return kLimit - received_.size(); }
    bool empty() const { return received_.empty(); }
    // The first line without its line end, or everything received when no line feed came.
    std::string_view line() const;

private:
    std::string received_;
    std::size_t lineEnd_ = std::string::npos;
};

} // namespace kestran
