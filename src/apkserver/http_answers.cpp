#include "apkserver/http_answers.h"

#include "app/l10n.h"

namespace kestran {

std::string packageAnswerHeader(std::size_t length)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.android.package-archive\r\n"
           "Content-Disposition: attachment; filename=\"KESTRAN.apk\"\r\nContent-Length: " +
           std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

std::string pageAnswer(const std::string& page)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

const std::string& notFoundAnswer()
{
    static const std::string answer =
        "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nNot found";
    return answer;
}

std::string downloadPage(const std::string& langCode, const std::string& packageSha256)
{
    std::string page = "<!doctype html><html lang=\"";
    page += langCode;
    page += "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
            "content=\"width=device-width,initial-scale=1\">\n<title>";
    page += L("KESTRAN для Android");
    page += "</title>\n<style>body{font-family:system-ui,sans-serif;background:#000;color:#fff;"
            "margin:0;padding:28px 20px}\nh1{font-size:30px;margin:0 0 6px}p{color:#bbb;"
            "line-height:1.45}a.b{display:block;text-align:center;background:#30d158;color:#000;\n"
            "font-weight:700;font-size:20px;padding:18px;border-radius:16px;text-decoration:none;"
            "margin:24px 0}ol{color:#ddd;line-height:1.7;padding-left:22px}</style>\n"
            "</head><body><h1>KESTRAN</h1><p>";
    page += L("Открывай компьютер, когда смартфон рядом.");
    page += "</p>\n<a class=\"b\" href=\"/kestran.apk\">";
    page += L("Скачать приложение");
    page += "</a>\n<ol><li>";
    page += L("Нажми «Скачать приложение».");
    page += "</li><li>";
    page += L("Открой скачанный файл KESTRAN.apk.");
    page += "</li>\n<li>";
    page += L("Если телефон спросит — разреши установку из этого браузера.");
    page += "</li><li>";
    page += L("Нажми «Установить», потом открой KESTRAN.");
    page += "</li>\n<li>";
    page += L("Вернись к компьютеру и нажми «Дальше».");
    page += "</li></ol>\n<p style=\"word-break:break-all\"><small>";
    page += L("SHA-256 приложения: %@", packageSha256);
    page += "</small></p></body></html>";
    return page;
}

} // namespace kestran
