#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestran {

// A 128-bit identifier. Its text is the 8-4-4-4-12 hexadecimal form, written in upper case and
// read in either case.
class Uuid {
public:
    using Storage = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default; // all zero
    constexpr explicit Uuid(const Storage& bytes) : bytes_(bytes) {}

    // Absent unless `text` is exactly 36 characters in the 8-4-4-4-12 form.
    static constexpr std::optional<Uuid> parse(std::string_view text);
    // A fresh random (version 4) identifier. Stops the process when the system has no randomness.
    static Uuid random();

    std::string text() const;
    constexpr const Storage& bytes() const { return bytes_; }

    friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    static constexpr int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    Storage bytes_{};
};

constexpr std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    Storage bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return Uuid(bytes);
}

} // namespace kestran

template <> struct std::hash<kestran::Uuid> {
    std::size_t operator()(const kestran::Uuid& id) const noexcept
    {
        std::size_t h = 0;
        for (std::uint8_t b : id.bytes())
            h = h * 131 + b;
        return h;
    }
};
