#include "app/l10n.h"
#include "platform/resources/resource_dirs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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
