#include "support/log_texts.h"

namespace kestran {

namespace {

constexpr std::size_t kStampLength = 25; // "2026-01-02 03:04:05.678  "

} // namespace

std::vector<std::string> logTexts(const Log& log, std::size_t from)
{
    std::vector<std::string> out;
    const auto& lines = log.lines.get();
    for (std::size_t i = from; i < lines.size(); ++i)
        out.push_back(lines[i].substr(kStampLength));
    return out;
}

std::vector<std::string> newLogTexts(const Log& log, std::size_t& seen)
{
    std::vector<std::string> out = logTexts(log, seen);
    seen = log.lines.get().size();
    return out;
}

} // namespace kestran
