// The download page in a real browser, served on loopback: the link is there, the texts are in
// the interface language and the link downloads the package.
#include "child_process.h"
#include "chromium_pipe.h"
#include "server_fixture.h"

#include <gmock/gmock.h>

#include <filesystem>

using namespace kestran;
using ::testing::HasSubstr;

namespace {

class ChromiumPageTest : public ServerFixture {};

TEST_F(ChromiumPageTest, PageShowsItsLinkInTheInterfaceLanguageAndTheLinkDownloads)
{
    if (!haveTool(ChromiumPipe::kBinary))
        GTEST_SKIP() << "chromium is not installed (Debian package chromium); page test skipped";
    const std::string package = writePackage(300 * 1024);
    Lang::use("ru");
    make();
    ASSERT_NE(startAndWait(), 0);
    const std::string url = *server->url.get();

    const std::string downloads = dir.file("downloads");
    std::filesystem::create_directories(downloads);
    ChromiumPipe browser(dir.file("profile"));
    ASSERT_TRUE(browser.started());
    ASSERT_TRUE(browser.call(
        "Browser.setDownloadBehavior",
        {{"behavior", "allow"}, {"downloadPath", downloads}, {"eventsEnabled", true}}));
    const auto target = browser.call("Target.createTarget", {{"url", "about:blank"}});
    ASSERT_TRUE(target);
    const auto attached = browser.call("Target.attachToTarget",
                                       {{"targetId", (*target)["targetId"]}, {"flatten", true}});
    ASSERT_TRUE(attached);
    const std::string session = (*attached)["sessionId"];
    ASSERT_TRUE(browser.call("Page.enable", {}, session));
    ASSERT_TRUE(browser.call("Page.navigate", {{"url", url}}, session));
    ASSERT_TRUE(browser.waitForEvent(
        "Page.loadEventFired", [](const auto&) { return true; }, 60));

    const auto read = browser.call(
        "Runtime.evaluate",
        {{"expression", "JSON.stringify({lang: document.documentElement.lang, "
                        "href: document.querySelector('a.b').href, text: document.body.innerText, "
                        "title: document.title})"},
         {"returnByValue", true}},
        session);
    ASSERT_TRUE(read);
    const auto shown = nlohmann::json::parse((*read)["result"]["value"].get<std::string>());
    EXPECT_EQ(shown["lang"], "ru");
    EXPECT_EQ(shown["href"], url + "kestran.apk");
    EXPECT_EQ(shown["title"], "KESTRAN для Android");
    const std::string text = shown["text"];
    EXPECT_THAT(text, HasSubstr("Скачать приложение"));
    EXPECT_THAT(text, HasSubstr("Открой скачанный файл KESTRAN.apk."));

    ASSERT_TRUE(browser.call("Runtime.evaluate",
                             {{"expression", "document.querySelector('a.b').click()"}}, session));
    const auto done = browser.waitForEvent(
        "Browser.downloadProgress",
        [](const nlohmann::json& p) { return p.value("state", "") != "inProgress"; }, 60);
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)["params"]["state"], "completed");
    EXPECT_EQ(dir.read("downloads/KESTRAN.apk"), package);
}

} // namespace
