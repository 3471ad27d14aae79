#include "face/text_format.h"

#include "app/l10n.h"

#include <cmath>
#include <cstdio>

namespace kestran {

namespace {

double asNumber(const FormatArg& a)
{
    if (auto d = std::get_if<double>(&a.value))
        return *d;
    if (auto i = std::get_if<std::int64_t>(&a.value))
        return static_cast<double>(*i);
    return 0;
}

std::string asText(const FormatArg& a)
{
    if (auto s = std::get_if<std::string>(&a.value))
        return *s;
    if (auto i = std::get_if<std::int64_t>(&a.value))
        return interpolationText(*i);
    return interpolationText(std::get<double>(a.value));
}

std::string fixed(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

} // namespace

std::string formatText(const std::string& format, std::initializer_list<FormatArg> args)
{
    std::string out;
    auto next = args.begin();
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i++];
            continue;
        }
        const char c = format[i + 1];
        if (c == '%') {
            out += '%';
            i += 2;
            continue;
        }
        const bool isText = c == '@';
        const bool isWhole = c == 'd';
        const bool isFixed = c == '.' && i + 3 < format.size() &&
                             std::isdigit(static_cast<unsigned char>(format[i + 2])) &&
                             format[i + 3] == 'f';
        if (!isText && !isWhole && !isFixed) {
            out += format[i++];
            continue;
        }
        const std::size_t length = isFixed ? 4 : 2;
        if (next == args.end()) {
            out.append(format, i, length);
        } else if (isText) {
            out += asText(*next++);
        } else if (isWhole) {
            out += std::to_string(static_cast<long long>(std::llround(asNumber(*next++))));
        } else {
            out += fixed(asNumber(*next++), format[i + 2] - '0');
        }
        i += length;
    }
    return out;
}

} // namespace kestran
