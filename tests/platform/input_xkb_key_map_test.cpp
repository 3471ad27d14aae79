#include "platform/input/xkb_key_map.h"

#include <gtest/gtest.h>

using namespace kestran;

namespace {

// XKB key codes of a pc105 keyboard with evdev rules.
constexpr std::uint32_t kA = 38, kQ = 24, kSemicolon = 47, k2 = 11;
constexpr std::uint32_t kLeftShift = 50, kRightShift = 62, kLevel3 = 92;
// Core modifier bits.
constexpr std::uint32_t kShiftMask = 1u << 0, kMod5Mask = 1u << 7;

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
        {"Shift Lock goes off", U"Ab1", {0, kShiftMask | num}, KeyboardState{0, num}},
        {"a locked third level goes off", U"Ab1", {1, kMod5Mask}, KeyboardState{0, 0}},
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

// Shift is held on whichever key sets it without switching the group, and so is the third level.
TEST(XkbKeyMap, ShiftAndTheThirdLevelAreHeldOnKeysThatSetJustThem)
{
    struct Case {
        const char* layout;
        const char* options;
        std::uint32_t shift, level3;
    };
    const Case cases[] = {
        {"us", "", kLeftShift, kLevel3},
        {"us,ru", "grp:lshift_toggle", kRightShift, kLevel3},
        {"us,ru", "grp:shifts_toggle", kLeftShift, kLevel3},
        // The backslash key is the third level of the first group only.
        {"us,de", "lv3:bksl_switch", kLeftShift, kLevel3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.options);
        auto map = XkbKeyMap::compile({"evdev", "pc105", c.layout, "", c.options});
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->shiftKey(), c.shift);
        EXPECT_EQ(map->level3Key(), c.level3);
        EXPECT_EQ(map->strokeFor(U'A').has_value(), c.shift != 0);
    }
}

TEST(XkbKeyMap, UnknownLayoutDoesNotCompile)
{
    EXPECT_EQ(XkbKeyMap::compile({"evdev", "pc105", "no-such-layout", "", ""}), nullptr);
}

} // namespace
