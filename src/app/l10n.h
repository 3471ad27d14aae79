#pragma once

#include "base/signal.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestran {

// The standard text form of a value put into a localisable text: texts as they are, integers in
// decimal, reals in the shortest form that reads back (a whole number with ".0"), truth values
// as true or false.
std::string interpolationText(std::string_view s);
std::string interpolationText(const char* s);
std::string interpolationText(const std::string& s);
std::string interpolationText(bool b);
std::string interpolationText(double d);
std::string interpolationText(float f);
template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
std::string interpolationText(I i)
{
    return std::to_string(i);
}

// A localisable text: the Russian source text with "%@" for each value, and the values' texts.
struct LS {
    std::string key;
    std::vector<std::string> args;

    LS(const char* literal) : key(literal) {}
    LS(std::string literal) : key(std::move(literal)) {}
    // `key` holds one "%@" per value, in order.
    template <class... Values>
        requires(sizeof...(Values) > 0)
    LS(std::string key_, const Values&... values)
        : key(std::move(key_)), args{interpolationText(values)...}
    {
    }

    // Builds a text piece by piece, as written text with inserted values would.
    struct Interp {
        std::string key;
        std::vector<std::string> args;
        Interp(std::size_t literalCapacity = 0, std::size_t interpolationCount = 0)
        {
            (void)literalCapacity;
            (void)interpolationCount;
        }
        void appendLiteral(std::string_view piece) { key += piece; }
        template <class V>
        void appendInterpolation(const V& value)
        {
            key += "%@";
            args.push_back(interpolationText(value));
        }
    };
    LS(Interp built) : key(std::move(built.key)), args(std::move(built.args)) {}
};

// The text in the current language with its values inserted in one pass from left to right:
// each value takes the next "%@" of the pattern (a "%@" inside a value stays as it is); surplus
// values are dropped, and a "%@" without a value stays.
std::string L(const LS& text);
template <class... Values>
std::string L(std::string key, const Values&... values)
{
    return L(LS(std::move(key), values...));
}

namespace Lang {

struct Language {
    const char* code;
    const char* name;
};
extern const std::array<Language, 6> all;

// A translation table larger than this is refused.
inline constexpr std::size_t kMaxTableBytes = 4 * 1024 * 1024;

// The current two-letter code; "en" until use() is first called. Safe from any thread.
std::string code();
// Selects a language and loads its table ("l10n-<code>.json" among the resources). A table that
// is missing or refused gives the English one (the code stays the one chosen); without that
// too, the Russian source texts.
void use(std::string_view code);
// "kestran.languageChanged": posted on the main thread by the language picker after a switch;
// holders of texts rebuild them.
Signal<>& changed();

} // namespace Lang

// Posted (by the language picker) after the interface language changed.
inline constexpr const char* languageChanged = "kestran.languageChanged";

extern const char* const developerLine;

} // namespace kestran
