#include "platform/desktop/login_item.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestran;

namespace {

TEST(LoginItem, EntryIsCreatedReadBackAndRemoved)
{
    TempDir home;
    LoginItem item(home.file(".config/autostart"), "/opt/KESTRAN app/kestran");
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_EQ(item.unregisterItem(), std::nullopt); // nothing to remove is no error

    ASSERT_EQ(item.registerItem(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    EXPECT_EQ(home.read(".config/autostart/kestran.desktop"),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=KESTRAN\n"
              "Exec=\"/opt/KESTRAN app/kestran\"\nTerminal=false\n"
              "X-GNOME-Autostart-enabled=true\nX-KESTRAN-Login-Item=true\n");
    ASSERT_EQ(item.registerItem(), std::nullopt); // again: replaced, still one entry
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);

    ASSERT_EQ(item.unregisterItem(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    struct stat st {};
    EXPECT_NE(::stat(item.entryPath().c_str(), &st), 0);
}

TEST(LoginItem, EntrySwitchedOffByTheDesktopOrNotOursIsNotEnabled)
{
    TempDir home;
    LoginItem item(home.path().string(), "/usr/bin/kestran");
    const std::string ours = LoginItem::entryText("/usr/bin/kestran");
    for (const std::string& text :
         {ours + "Hidden=true\n", ours + "X-GNOME-Autostart-enabled=false\n",
          std::string("[Desktop Entry]\nType=Application\nExec=kestran\n")}) {
        home.write("kestran.desktop", text);
        EXPECT_EQ(item.status(), LoginItem::Status::notRegistered) << text;
    }
}

TEST(LoginItem, ExecQuotesReservedCharacters)
{
    EXPECT_NE(
        LoginItem::entryText("/a b/$x\"`%\\k").find("Exec=\"/a b/\\\\$x\\\\\"\\\\`%%\\\\\\\\k\"\n"),
        std::string::npos)
        << LoginItem::entryText("/a b/$x\"`%\\k");
}

TEST(LoginItem, UnwritableFolderIsReported)
{
    LoginItem item("/proc/no-such-folder", "/usr/bin/kestran");
    EXPECT_NE(item.registerItem(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
}

} // namespace
