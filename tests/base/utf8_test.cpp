#include "base/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestran {
namespace {

TEST(Utf8, WellFormedOnly)
{
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"KESTRAN", true},
        {"Привет, 👋", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xC0\xAF", false},         // overlong "/"
        {"\xE0\x80\xAF", false},     // overlong, three bytes
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xD0", false},             // cut off
        {"\xE2\x82", false},         // cut off
        {"\xD0\x41", false},         // no continuation byte
        {"\x80", false},             // a lone continuation byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

TEST(Utf8, DecodesCodePointsOfWellFormedTextOnly)
{
    const struct {
        std::string text;
        std::optional<std::u32string> decoded;
    } cases[] = {
        {"", U""},
        {"A\x7F", U"A\x7F"},
        {"Ж€👋", U"Ж€👋"},
        {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
        {"ok\xC0\xAF", std::nullopt}, // overlong after good text
        {"\xED\xA0\x80", std::nullopt},
        {"\xE2\x82", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeUtf8(c.text), c.decoded) << c.text;
}

TEST(Utf8, PrefixEndsOnACharacterBoundary)
{
    const struct {
        std::size_t maxBytes;
        std::string prefix;
    } cases[] = {{0, ""},    {1, "a"},   {2, "a"},     {3, "aЖ"},   {5, "aЖ"},
                 {6, "aЖ€"}, {9, "aЖ€"}, {10, "aЖ€👋"}, {99, "aЖ€👋"}};
    for (const auto& c : cases)
        EXPECT_EQ(utf8Prefix("aЖ€👋", c.maxBytes), c.prefix) << c.maxBytes;
}

TEST(Utf8, SequenceAtGivesCodePointAndLength)
{
    const std::string text = "aЖ€👋\x80";
    const struct {
        std::size_t at;
        char32_t codePoint;
        std::size_t length;
    } found[] = {{0, U'a', 1}, {1, U'Ж', 2}, {3, U'€', 3}, {6, U'👋', 4}};
    for (const auto& f : found) {
        const auto sequence = utf8SequenceAt(text, f.at);
        ASSERT_TRUE(sequence) << f.at;
        EXPECT_EQ(sequence->codePoint, f.codePoint) << f.at;
        EXPECT_EQ(sequence->length, f.length) << f.at;
    }
    EXPECT_FALSE(utf8SequenceAt(text, 2));  // inside a sequence
    EXPECT_FALSE(utf8SequenceAt(text, 10)); // a lone continuation byte
    EXPECT_FALSE(utf8SequenceAt(text, 11)); // past the end
}

} // namespace
} // namespace kestran
