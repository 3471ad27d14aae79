#include "app/l10n.h"
#include "hostile_files.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace kestran;

namespace {

class L10nTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.write("l10n-de.json",
                  R"({"Заблокирован дольше %@ ч — открой паролем":)"
                  R"("Länger als %@ h gesperrt – mit Passwort öffnen","Выкл":"Aus"})");
        dir.write("l10n-en.json", R"({"Выкл":"Off","Два %@ и %@":"Two %@ and %@"})");
        dir.write("l10n-fr.json", R"({"Выкл":"Arrêt","Число":5})");
        setenv("KESTRAN_RESOURCES", dir.path().c_str(), 1);
    }
    void TearDown() override
    {
        Lang::use("ru");
        unsetenv("KESTRAN_RESOURCES");
    }
    TempDir dir;
};

TEST_F(L10nTest, BeforeFirstUseTextsAreRussianAndCodeIsEnglish)
{
    // The first test of the process sees the initial state.
    EXPECT_EQ(Lang::code(), "en");
    EXPECT_EQ(L("Выкл"), "Выкл");
    EXPECT_EQ(L("ТРИГГЕР: %@", "клик"), "ТРИГГЕР: клик");
}

TEST_F(L10nTest, UseAcceptsOnlyExactLowerCaseCodes)
{
    const struct {
        const char* requested;
        const char* code;
        const char* off;
    } cases[] = {
        {"EN", "en", "Off"}, {"pt", "en", "Off"},  {"en-US", "en", "Off"}, {"", "en", "Off"},
        {"de", "de", "Aus"}, {"ru", "ru", "Выкл"}, {"it", "it", "Off"}, // no table: English
        {"fr", "fr", "Off"},                                            // broken table: English
    };
    for (const auto& c : cases) {
        Lang::use(c.requested);
        EXPECT_EQ(Lang::code(), c.code) << c.requested;
        EXPECT_EQ(L("Выкл"), c.off) << c.requested;
    }
}

TEST_F(L10nTest, PlaceholdersFillInOnePassFromLeftToRight)
{
    Lang::use("ru");
    const struct {
        LS text;
        const char* expected;
    } cases[] = {
        {LS("Заблокирован дольше %@ ч — открой паролем", 48),
         "Заблокирован дольше 48 ч — открой паролем"},
        {LS("Два %@ и %@", "a", "b", "c"), "Два a и b"},  // surplus dropped
        {LS("Два %@ и %@", "a"), "Два a и %@"},           // missing stays
        {LS("Два %@ и %@", "x%@y", "z"), "Два x%@y и z"}, // a value's own "%@" stays
        {LS("IPHONE: «%@» отвязан", "%@ %@"), "IPHONE: «%@ %@» отвязан"},
        {LS("СМАРТФОН: «%@» %@", "%@ %@", "выключен"), "СМАРТФОН: «%@ %@» выключен"},
        {LS("Без значений %@"), "Без значений %@"}, // a literal keeps its "%@"
        {LS("%@%@", 1, 2), "12"},
        {LS("%@", ""), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(L(c.text), c.expected) << c.text.key;
    Lang::use("en");
    EXPECT_EQ(L(LS("Два %@ и %@", "%@", "b")), "Two %@ and b") << "the same in a translation";
}

// A table that cannot be read, or is no table, gives English; without English too, the keys.
TEST_F(L10nTest, ARefusedTableFallsBackToEnglish)
{
    for (const auto kind : {Planted::Kind::fifo, Planted::Kind::device, Planted::Kind::link,
                            Planted::Kind::oversized}) {
        const std::string path = dir.file("l10n-it.json");
        std::filesystem::remove(path);
        Planted planted(kind, path, R"({"Выкл":"Spento"})", Lang::kMaxTableBytes);
        if (!planted)
            continue; // a device needs root
        SCOPED_TRACE(planted.name());
        EXPECT_TRUE(planted.endsInTime([] { Lang::use("it"); }));
        EXPECT_EQ(Lang::code(), "it");
        EXPECT_EQ(L("Выкл"), "Off");
    }

    std::filesystem::remove(dir.file("l10n-en.json"));
    Planted english(Planted::Kind::fifo, dir.file("l10n-en.json"), "", 0);
    EXPECT_TRUE(english.endsInTime([] { Lang::use("de"); }));
    EXPECT_EQ(L("Выкл"), "Aus");
    EXPECT_TRUE(english.endsInTime([] { Lang::use("it"); }));
    EXPECT_EQ(L("Выкл"), "Выкл");
    EXPECT_TRUE(english.endsInTime([] { Lang::use("en"); }));
    EXPECT_EQ(L("Выкл"), "Выкл");
}

TEST_F(L10nTest, TranslationTakesTheValues)
{
    Lang::use("de");
    EXPECT_EQ(L("Заблокирован дольше %@ ч — открой паролем", 48),
              "Länger als 48 h gesperrt – mit Passwort öffnen");
    EXPECT_EQ(L("Нет перевода %@", 1), "Нет перевода 1");
    Lang::use("ru");
    EXPECT_EQ(L("Выкл"), "Выкл");
    dir.write("l10n-de.json", R"({"Выкл":"AUS"})");
    Lang::use("de"); // read again, not cached
    EXPECT_EQ(L("Выкл"), "AUS");
}

TEST(Interpolation, ValuesHaveTheirStandardTextForms)
{
    EXPECT_EQ(interpolationText(48), "48");
    EXPECT_EQ(interpolationText(-72LL), "-72");
    EXPECT_EQ(interpolationText(10.0), "10.0");
    EXPECT_EQ(interpolationText(0.1), "0.1");
    EXPECT_EQ(interpolationText(2.5), "2.5");
    EXPECT_EQ(interpolationText(true), "true");
    EXPECT_EQ(interpolationText(std::string("text")), "text");
}

TEST(Interpolation, BuilderMakesKeyAndValues)
{
    LS::Interp b(10, 1);
    b.appendLiteral("ТРИГГЕР: ");
    b.appendInterpolation(std::string("авто"));
    b.appendLiteral("");
    b.appendInterpolation(3);
    const LS text(std::move(b));
    EXPECT_EQ(text.key, "ТРИГГЕР: %@%@");
    EXPECT_EQ(text.args, (std::vector<std::string>{"авто", "3"}));
}

} // namespace
