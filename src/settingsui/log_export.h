#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestran {

// The plain-text export of the application log.
namespace LogExport {

// The most of the log file an export reads: its end, the most recent lines.
inline constexpr std::size_t kFileReadLimit = 8 * 1024 * 1024;

// The log file's text when it is a regular file of this user and reads as UTF-8 (of a file
// larger than `kFileReadLimit`, the whole lines in its last `kFileReadLimit` bytes), else the
// lines in memory joined by newlines.
std::string source(const std::string& filePath, const std::vector<std::string>& memoryLines);
// The local time stamped at the start of a line ("yyyy-MM-dd HH:mm:ss"), in seconds since the
// epoch, or none when the line does not start with one.
std::optional<double> lineTime(std::string_view line);
// The non-empty lines of `source`; with `hours`, only those stamped at or after that many hours
// before `now` (unstamped lines are left out then).
std::vector<std::string> keptLines(std::string_view source, std::optional<int> hours, double now);
// The header, two newlines, and the lines joined by newlines.
std::string text(const std::string& header, const std::vector<std::string>& lines);

} // namespace LogExport

} // namespace kestran
