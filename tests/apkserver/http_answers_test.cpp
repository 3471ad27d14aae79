#include "apkserver/http_answers.h"
#include "app/l10n.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kestran;
using ::testing::HasSubstr;

namespace {

TEST(HttpAnswers, HeadersAreByteExact)
{
    EXPECT_EQ(packageAnswerHeader(1234),
              "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.android.package-archive\r\n"
              "Content-Disposition: attachment; filename=\"KESTRAN.apk\"\r\n"
              "Content-Length: 1234\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(pageAnswer("ab"), "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                "Content-Length: 2\r\nConnection: close\r\n\r\nab");
    EXPECT_EQ(notFoundAnswer(),
              "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nNot found");
}

TEST(HttpAnswers, PageContentLengthCountsBytesNotLetters)
{
    const std::string page = "ё"; // two bytes
    EXPECT_THAT(pageAnswer(page), HasSubstr("Content-Length: 2\r\n"));
}

TEST(DownloadPage, RussianPageCarriesTheKeysThemselves)
{
    Lang::use("ru");
    const std::string page = downloadPage(Lang::code(), "ab12");
    Lang::use("en");
    EXPECT_EQ(page.rfind("<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\">", 0), 0u);
    EXPECT_THAT(page, HasSubstr("<title>KESTRAN для Android</title>"));
    EXPECT_THAT(page, HasSubstr("<a class=\"b\" href=\"/kestran.apk\">Скачать приложение</a>\n"
                                "<ol><li>Нажми «Скачать приложение».</li><li>"));
    EXPECT_THAT(page, HasSubstr("<li>Вернись к компьютеру и нажми «Дальше».</li></ol>"));
    EXPECT_THAT(page, HasSubstr("SHA-256 приложения: ab12"));
    EXPECT_TRUE(page.ends_with("</body></html>"));
}

TEST(DownloadPage, EnglishPageIsTranslated)
{
    Lang::use("en");
    const std::string page = downloadPage("en", "00");
    EXPECT_THAT(page, HasSubstr("<html lang=\"en\">"));
    EXPECT_THAT(page, HasSubstr(">Download the app</a>"));
    EXPECT_THAT(page, ::testing::Not(HasSubstr("Скачать")));
}

} // namespace
