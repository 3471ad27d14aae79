#include "app/l10n.h"
#include "platform/resources/resource_dirs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace kestran;

namespace {

struct Shipped {
    const char* code;
    const char* off; // the translation of "Выкл"
};

constexpr Shipped kShipped[] = {
    {"en", "Off"}, {"de", "Aus"}, {"fr", "Désactivé"}, {"it", "Disattivato"}, {"es", "Desactivado"},
};

std::size_t placeholders(const std::string& text)
{
    std::size_t count = 0;
    for (auto at = text.find("%@"); at != std::string::npos; at = text.find("%@", at + 2))
        ++count;
    return count;
}

nlohmann::json readTable(const std::string& code)
{
    std::ifstream in(resourceDir() + "/l10n-" + code + ".json");
    return nlohmann::json::parse(in, nullptr, false);
}

} // namespace

TEST(L10nTables, EveryTranslationIsTextWithTheKeysPlaceholders)
{
    for (const auto& shipped : kShipped) {
        SCOPED_TRACE(shipped.code);
        const auto table = readTable(shipped.code);
        ASSERT_TRUE(table.is_object()) << "unreadable table in " << resourceDir();
        EXPECT_GT(table.size(), 100u);
        for (const auto& [key, value] : table.items()) {
            if (!value.is_string()) {
                ADD_FAILURE() << "not a text (voids the whole table): " << key;
                continue;
            }
            EXPECT_EQ(placeholders(value.get<std::string>()), placeholders(key)) << key;
        }
    }
}

// Texts name what a Linux desktop has. Words about the iPhone side (Face ID, App Store, Apple ID)
// stay; a Mac, a macOS service or a macOS place is named in no key and no translation.
TEST(L10nTables, NoTextNamesAMacOrAMacOSPlace)
{
    const std::vector<std::string> macWords{"Mac",
                                            "macOS",
                                            "Touch ID",
                                            "Spotlight",
                                            "Dock",
                                            "menu bar",
                                            "System Settings",
                                            "Accessibility",
                                            "keychain",
                                            "Menüleiste",
                                            "Bedienungshilfen",
                                            " Док",
                                            "«Док",
                                            "Универсальн",
                                            "Системных настройк",
                                            "Системные настройк",
                                            "строке меню",
                                            "строка меню"};
    for (const auto& shipped : kShipped) {
        SCOPED_TRACE(shipped.code);
        const auto table = readTable(shipped.code);
        ASSERT_TRUE(table.is_object());
        for (const auto& [key, value] : table.items()) {
            const std::string translation = value.is_string() ? value.get<std::string>() : "";
            for (const std::string& word : macWords) {
                EXPECT_EQ(key.find(word), std::string::npos) << word << " in " << key;
                EXPECT_EQ(translation.find(word), std::string::npos)
                    << word << " in " << translation;
            }
        }
    }
}

// Lang is process-wide and other tests here expect it untouched, so each language is switched
// to in a forked child that reports through its exit code.
TEST(L10nTables, EachLanguageLoadsItsTable)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const auto& shipped : kShipped) {
        SCOPED_TRACE(shipped.code);
        EXPECT_EXIT(
            {
                Lang::use(shipped.code);
                const std::string off = L("Выкл");
                const std::string locked = L("Заблокирован дольше %@ ч — открой паролем", 48);
                const bool ok = Lang::code() == shipped.code && off == shipped.off &&
                                locked.find("48") != std::string::npos &&
                                placeholders(locked) == 0 &&
                                locked.rfind("Заблокирован", 0) == std::string::npos;
                std::fprintf(stderr, "code %s: \"%s\", \"%s\"\n", Lang::code().c_str(), off.c_str(),
                             locked.c_str());
                std::_Exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
