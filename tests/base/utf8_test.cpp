#include "base/utf8.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace kestran
