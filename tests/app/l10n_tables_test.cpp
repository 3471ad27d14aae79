#include "app/l10n.h"
#include "platform/resources/resource_dirs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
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
    const std::vector<std::string> macWords{
        "Mac",         "macOS",       "Touch ID",           "Spotlight",
        "Dock",        "menu bar",    "System Settings",    "Accessibility",
        "keychain",    "Menüleiste",  "Bedienungshilfen",   " Док",
        "«Док",        "Универсальн", "Системных настройк", "Системные настройк",
        "строке меню", "строка меню"};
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

// A count never stands right before a noun that would have to agree with it ("1 подписчиков",
// "1 subscribers"): the texts that carry counts put them after a colon or a preposition, or
// before a unit, so that they read right for 1, 2, 5, 11 and 21 in every language.
TEST(L10nTables, TextsWithACountNeedNoPluralForm)
{
    const std::vector<std::string> counted{
        "IPHONE: запрос на разблокировку отправлен (подписчиков: %@)",
        "IPHONE: пропущены записи списка привязанных телефонов: %@ (повторный id, негодный ключ, "
        "невозможная дата или больше телефонов, чем %@)",
        "ЛИЦО: SFace, отпечатков: %d, сходство своих снимков: мин %.2f, среднее %.2f",
        "ЛИЦО: регистрация «%@», снимков: %d, порог отпечатка %.4f, порог пропорций %.3f, "
        "сохранено: %@",
        "%@: файл больше предела (%@ Б)",
        "тензорам нужно значений: %@, больше предела %@",
        "рабочей памяти нужно значений: %@, больше предела %@",
        "выход «%@»: число значений %@ вместо %@",
        "выход: число значений %@",
        "уровней вложенности больше, чем %@",
        "Зарегистрировано видов: %@",
        "ЛИЦО: видов в профиле: %@ — больше не помещается, новый не записан",
        "Сохранено видов: %@ из %@. Удали один из них, чтобы добавить новый",
        "• %@ — снимков: %@, %@",
        "Только пароль (неудач подряд: %@)",
        "ТРИГГЕР: %@. Сканирование %@ с, попытка %@ из %@",
        "Код действует ещё %@ с и годится один раз.",
        "Заблокирован дольше %@ ч — открой паролем",
        "СРОК: компьютер заблокирован дольше %@ ч — нужен пароль",
        "Шаг %@ из 3",
        " (не записано таких же строк: %@)",
        "IPHONE: телефон пока не на связи — жду его до %@ с",
        "АВТО: ищу лицо %@ с без движения мыши",
        "ВВОД ПАРОЛЯ: ждал экран блокировки %@ с, окно пароля: %@",
    };
    // Units and words that take any count unchanged.
    const std::vector<std::string> takeAnyCount{
        "s",   "h",     "ms",  "B",  "o",  "с",  "ч",      "Б",  "из", "вместо", "of",  "instead",
        "von", "statt", "sur", "su", "au", "di", "invece", "de", "en", "lang",   "auf",
    };
    // The letters of Latin and Cyrillic scripts, decoded from UTF-8: the length of the letter
    // at `at`, or 0 for a space, a digit, a sign or a dash.
    auto letterAt = [](const std::string& text, std::size_t at) -> std::size_t {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80)
            return std::isalpha(c) ? 1 : 0;
        if ((c & 0xe0) != 0xc0 || at + 1 >= text.size())
            return 0;
        const unsigned code =
            ((c & 0x1fu) << 6) | (static_cast<unsigned char>(text[at + 1]) & 0x3fu);
        return (code >= 0xc0 && code <= 0x24f && code != 0xd7 && code != 0xf7) ||
                       (code >= 0x400 && code <= 0x4ff)
                   ? 2
                   : 0;
    };
    auto wordsAfterCounts = [&](const std::string& text) {
        std::vector<std::string> words;
        for (const std::string mark : {"%@", "%d"}) {
            for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 2)) {
                auto from = at + 2;
                if (text.compare(from, 1, " ") == 0)
                    from += 1;
                else if (text.compare(from, 2, "\xc2\xa0") == 0)
                    from += 2;
                else
                    continue; // a sign right after the count
                auto to = from;
                while (to < text.size())
                    if (const std::size_t n = letterAt(text, to))
                        to += n;
                    else
                        break;
                if (to > from)
                    words.push_back(text.substr(from, to - from));
            }
        }
        return words;
    };
    std::vector<std::pair<std::string, nlohmann::json>> tables{{"ru", nlohmann::json::object()}};
    for (const auto& shipped : kShipped)
        tables.emplace_back(shipped.code, readTable(shipped.code));
    for (const auto& [code, table] : tables) {
        for (const std::string& key : counted) {
            const std::string text =
                code == "ru" ? key : table.value(key, std::string("<missing> ") + key);
            EXPECT_EQ(text.rfind("<missing>", 0), std::string::npos) << code << ": " << key;
            for (const std::string& word : wordsAfterCounts(text))
                EXPECT_NE(std::find(takeAnyCount.begin(), takeAnyCount.end(), word),
                          takeAnyCount.end())
                    << code << ": «" << word << "» after a count in " << text;
        }
    }
}

// One form of address per language, as Russian's «ты»; one English word per concept; French
// guillemets that never wrap alone and typographic apostrophes everywhere.
TEST(L10nTables, OneFormOfAddressOneWordAndTypographicMarks)
{
    const struct {
        const char* code;
        std::vector<std::string> never;
    } rules[] = {
        {"fr", {" vous ", " vous.", "-vous", "Vous ", " votre ", "Votre ", " vos ", "Vos "}},
        {"de", {" Sie ", "Sie ", " Ihr", " Ihnen"}},
        {"en", {"enrol", "ppearance", " tab", "Tab "}},
    };
    for (const auto& rule : rules) {
        const auto table = readTable(rule.code);
        for (const auto& [key, value] : table.items()) {
            const std::string text = value.get<std::string>();
            // The settings window's own appearance keeps its name.
            if (key == "Внешний вид" || key == "Сбросить внешний вид")
                continue;
            for (const std::string& word : rule.never)
                EXPECT_EQ((" " + text + " ").find(word), std::string::npos)
                    << rule.code << ": «" << word << "» in " << text;
        }
    }
    for (const auto& shipped : kShipped) {
        const auto table = readTable(shipped.code);
        for (const auto& [key, value] : table.items()) {
            const std::string text = value.get<std::string>();
            EXPECT_EQ(text.find('\''), std::string::npos) << shipped.code << ": " << text;
            EXPECT_EQ(text.find("\xc2\xa0\xc2\xa0"), std::string::npos)
                << shipped.code << ": " << text;
            if (std::string(shipped.code) == "fr") {
                for (auto at = text.find("«"); at != std::string::npos; at = text.find("«", at + 1))
                    EXPECT_EQ(text.compare(at + 2, 2, "\xc2\xa0"), 0) << text;
                for (auto at = text.find("»"); at != std::string::npos; at = text.find("»", at + 1))
                    EXPECT_TRUE(at >= 2 && text.compare(at - 2, 2, "\xc2\xa0") == 0) << text;
            }
        }
    }
}

namespace {

bool cyrillicLetterAt(const std::string& text, std::size_t at)
{
    return at + 1 < text.size() && (text[at] == '\xd0' || text[at] == '\xd1');
}

// Whether a Russian text speaks of a look of the face: the word «вид» in one of its forms, not
// «видео» nor the window's «внешний вид».
bool namesALook(const std::string& russian)
{
    if (russian.find("нешний вид") != std::string::npos)
        return false;
    const std::string stem = "вид";
    for (auto at = russian.find(stem); at != std::string::npos; at = russian.find(stem, at + 1)) {
        if (at >= 2 && cyrillicLetterAt(russian, at - 2))
            continue;
        for (const std::string ending : {"", "а", "ов", "ы"}) {
            const std::size_t end = at + stem.size() + ending.size();
            if (russian.compare(at + stem.size(), ending.size(), ending) == 0 &&
                !cyrillicLetterAt(russian, end))
                return true;
        }
    }
    return false;
}

} // namespace

// A look of the face («вид»: with glasses, in other light) is counted and deleted one by one:
// each language names it with one countable word, the one face unlock uses there.
TEST(L10nTables, ALookOfTheFaceHasOneCountableWord)
{
    const struct {
        const char* code;
        const char* word;
    } rules[] = {
        {"en", "look"},   {"de", "Erscheinungsbild"}, {"fr", "apparence"},
        {"it", "aspett"}, {"es", "aspecto"},
    };
    for (const auto& rule : rules) {
        const auto table = readTable(rule.code);
        int looks = 0;
        for (const auto& [key, value] : table.items()) {
            if (!namesALook(key))
                continue;
            ++looks;
            std::string text = value.get<std::string>();
            std::string word = rule.word;
            std::transform(text.begin(), text.end(), text.begin(), ::tolower);
            std::transform(word.begin(), word.end(), word.begin(), ::tolower);
            EXPECT_NE(text.find(word), std::string::npos)
                << rule.code << ": " << value.get<std::string>();
        }
        EXPECT_GT(looks, 10) << rule.code;
    }
    EXPECT_FALSE(namesALook("Случайный поворот головы (защита от видео)"));
    EXPECT_FALSE(namesALook("Сбросить внешний вид"));
}
