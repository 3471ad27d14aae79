#include "settingsui/log_export.h"

#include "base/utf8.h"
#include "platform/paths/file_reader.h"

#include <cstdint>
#include <ctime>
#include <variant>

namespace kestran::LogExport {

namespace {

int digits(std::string_view s, std::size_t at, std::size_t count)
{
    int value = 0;
    for (std::size_t k = at; k < at + count; ++k) {
        if (s[k] < '0' || s[k] > '9')
            return -1;
        value = value * 10 + (s[k] - '0');
    }
    return value;
}

} // namespace

std::string source(const std::string& filePath, const std::vector<std::string>& memoryLines)
{
    auto read = readBoundedFile(filePath,
                                {.maxBytes = kFileReadLimit, .ownFileOnly = true, .keepEnd = true});
    if (auto* file = std::get_if<FileText>(&read)) {
        std::string& text = file->text;
        // Only whole lines: the first one of a cut file begins before the part read.
        if (file->cut) {
            const std::size_t newline = text.find('\n');
            text.erase(0, newline == std::string::npos ? text.size() : newline + 1);
        }
        if (isValidUtf8(text))
            return std::move(text);
    }
    std::string joined;
    for (std::size_t i = 0; i < memoryLines.size(); ++i) {
        if (i)
            joined += '\n';
        joined += memoryLines[i];
    }
    return joined;
}

std::optional<double> lineTime(std::string_view line)
{
    if (line.size() < 19 || line[4] != '-' || line[7] != '-' || line[10] != ' ' ||
        line[13] != ':' || line[16] != ':')
        return std::nullopt;
    const int year = digits(line, 0, 4), month = digits(line, 5, 2), day = digits(line, 8, 2);
    const int hour = digits(line, 11, 2), minute = digits(line, 14, 2),
              second = digits(line, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t == std::time_t(-1) || local.tm_mday != day) // 31 February and the like
        return std::nullopt;
    return double(t);
}

std::vector<std::string> keptLines(std::string_view source, std::optional<int> hours, double now)
{
    const double cutOff = hours ? now - double(*hours) * 3600.0 : 0;
    std::vector<std::string> kept;
    std::size_t start = 0;
    while (start <= source.size()) {
        std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos)
            end = source.size();
        const std::string_view line = source.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        if (hours) {
            const auto stamped = lineTime(line);
            if (!stamped || *stamped < cutOff)
                continue;
        }
        kept.emplace_back(line);
    }
    return kept;
}

std::string text(const std::string& header, const std::vector<std::string>& lines)
{
    std::string all = header + "\n\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            all += '\n';
        all += lines[i];
    }
    return all;
}

} // namespace kestran::LogExport
