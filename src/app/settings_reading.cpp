#include "app/settings_reading.h"

#include <cmath>

namespace kestran::SettingsReading {
namespace {

// A number converts without loss; booleans are the numbers 0 and 1.
std::optional<double> exactReal(const UserDefaults::Value& v)
{
    if (v.is_boolean())
        return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number_float())
        return v.get<double>();
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        const double d = double(i);
        // 2^63 itself is out of range for the round trip back to int64.
        if (d >= 9223372036854775808.0 || std::int64_t(d) != i)
            return std::nullopt;
        return d;
    }
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        const double d = double(u);
        if (d >= 18446744073709551616.0 || std::uint64_t(d) != u)
            return std::nullopt;
        return d;
    }
    return std::nullopt;
}

std::optional<std::int64_t> exactInteger(const UserDefaults::Value& v)
{
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(INT64_MAX))
            return std::nullopt;
        return std::int64_t(u);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || d != std::floor(d) || d < -9223372036854775808.0 ||
            d >= 9223372036854775808.0)
            return std::nullopt;
        return std::int64_t(d);
    }
    return std::nullopt;
}

std::optional<std::vector<double>> exactList(const UserDefaults::Value::array_t& a)
{
    std::vector<double> out;
    out.reserve(a.size());
    for (const auto& e : a) {
        const auto d = exactReal(e);
        if (!d)
            return std::nullopt;
        out.push_back(*d);
    }
    return out;
}

} // namespace

std::optional<std::int64_t> integer(const UserDefaults& d, const std::string& key)
{
    const auto v = d.objectForKey(key);
    return v ? exactInteger(*v) : std::nullopt;
}

std::optional<double> real(const UserDefaults& d, const std::string& key)
{
    const auto v = d.objectForKey(key);
    return v ? exactReal(*v) : std::nullopt;
}

std::optional<bool> truth(const UserDefaults& d, const std::string& key)
{
    const auto v = d.objectForKey(key);
    if (!v)
        return std::nullopt;
    const auto x = exactReal(*v);
    if (!x || (*x != 0.0 && *x != 1.0))
        return std::nullopt;
    return *x == 1.0;
}

std::optional<std::vector<double>> numberList(const UserDefaults& d, const std::string& key)
{
    const auto a = d.arrayForKey(key);
    return a ? exactList(*a) : std::nullopt;
}

std::optional<AnimPalette> palette(const UserDefaults& d, const std::string& key)
{
    const auto list = numberList(d, key);
    if (!list || list->size() <= 8)
        return std::nullopt;
    const auto& v = *list;
    AnimPalette p;
    p.scan = {v[0], v[1], v[2]};
    p.success = {v[3], v[4], v[5]};
    p.fail = {v[6], v[7], v[8]};
    p.shimmer = v.size() > 9 && v[9] > 0.5;
    return p;
}

std::optional<UnlockMode> mode(const UserDefaults& d, const std::string& key)
{
    const auto text = d.stringForKey(key);
    return text ? UnlockModes::fromRaw(*text) : std::nullopt;
}

std::vector<double> paletteToList(const AnimPalette& p)
{
    return {p.scan.r,    p.scan.g,    p.scan.b, p.success.r, p.success.g,
            p.success.b, p.fail.r,    p.fail.g, p.fail.b,    p.shimmer ? 1.0 : 0.0};
}

} // namespace kestran::SettingsReading
