#include "platform/input/xkb_key_map.h"

#include <gtest/gtest.h>

using namespace kestran;

namespace {

// XKB key codes of a pc105 keyboard with evdev rules.
constexpr std::uint32_t kA = 38, kQ = 24, kSemicolon = 47, k2 = 11;

TEST(XkbKeyMap, FindsTheKeyAndModifiersOfEachCharacter)
{
    struct Case {
        const char* layout;
        char32_t cp;
        std::optional<KeyStroke> stroke;
    };
    const Case cases[] = {
        {"us", U'a', KeyStroke{kA, false, false}},
        {"us", U'A', KeyStroke{kA, true, false}},
        {"us", U'@', KeyStroke{k2, true, false}},
        {"us", U'ж', std::nullopt},
        {"ru", U'ж', KeyStroke{kSemicolon, false, false}},
        {"ru", U'Ж', KeyStroke{kSemicolon, true, false}},
        {"de", U'@', KeyStroke{kQ, false, true}}, // AltGr+Q
        {"us", U'\U0001F600', std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " U+" + std::to_string(unsigned(c.cp)));
        auto map = XkbKeyMap::compile({"evdev", "pc105", c.layout, "", ""});
        ASSERT_NE(map, nullptr);
        const auto stroke = map->strokeFor(c.cp);
        ASSERT_EQ(stroke.has_value(), c.stroke.has_value());
        if (stroke) {
            EXPECT_EQ(stroke->keycode, c.stroke->keycode);
            EXPECT_EQ(stroke->shift, c.stroke->shift);
            EXPECT_EQ(stroke->level3, c.stroke->level3);
        }
    }
}

TEST(XkbKeyMap, SecondLayoutOfAPairIsReachable)
{
    auto map = XkbKeyMap::compile({"evdev", "pc105", "us,ru", "", ""});
    ASSERT_NE(map, nullptr);
    EXPECT_FALSE(map->strokeFor(U'ж', {0, 0}).has_value());
    EXPECT_TRUE(map->strokeFor(U'ж', {1, 0}).has_value());
    EXPECT_EQ(map->keyNamed("AC01"), kA);
    EXPECT_NE(map->shiftKey(), 0u);
}

TEST(XkbKeyMap, TypesWithCapsLockOffAndInTheGroupThatHasEveryCharacter)
{
    auto map = XkbKeyMap::compile({"evdev", "pc105", "us,ru", "", ""});
    ASSERT_NE(map, nullptr);
    const std::uint32_t caps = map->capsLockMask(), num = map->numLockMask();
    ASSERT_NE(caps, 0u);
    ASSERT_NE(num, 0u);
    struct Case {
        const char* what;
        std::u32string text;
        KeyboardState now;
        std::optional<KeyboardState> typing;
    };
    const Case cases[] = {
        {"as it stands", U"Ab1", {0, 0}, KeyboardState{0, 0}},
        {"Caps Lock goes off", U"Ab1", {0, caps}, KeyboardState{0, 0}},
        {"Num Lock stays", U"Ab1", {0, caps | num}, KeyboardState{0, num}},
        {"the group in use when it types everything", U"ж1", {1, 0}, KeyboardState{1, 0}},
        {"another group when only it does", U"Ab1", {1, caps}, KeyboardState{0, 0}},
        {"and back the other way", U"Жж", {0, 0}, KeyboardState{1, 0}},
        {"no group types both", U"bж", {0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(map->stateToType(c.text, c.now), c.typing);
    }
}

TEST(XkbKeyMap, UnknownLayoutDoesNotCompile)
{
    EXPECT_EQ(XkbKeyMap::compile({"evdev", "pc105", "no-such-layout", "", ""}), nullptr);
}

} // namespace
