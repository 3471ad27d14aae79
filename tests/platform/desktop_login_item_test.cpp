#include "hostile_files.h"
#include "platform/desktop/login_item.h"
#include "platform/paths/user_folders.h"
#include "scoped_env.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_NE(::stat(item.entryPath()->c_str(), &st), 0);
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

// Whatever else stands at the entry's name is no entry of ours, and reading it never waits.
TEST(LoginItem, AnythingButOurEntryFileReadsAsOff)
{
    for (const auto kind : {Planted::Kind::fifo, Planted::Kind::device, Planted::Kind::link,
                            Planted::Kind::folder, Planted::Kind::oversized}) {
        TempDir home;
        LoginItem item(home.path().string(), "/usr/bin/kestran");
        Planted planted(kind, *item.entryPath(), LoginItem::entryText("/usr/bin/kestran"),
                        64 * 1024);
        if (!planted)
            continue; // a device needs root
        SCOPED_TRACE(planted.name());
        auto status = LoginItem::Status::enabled;
        EXPECT_TRUE(planted.endsInTime([&] { status = item.status(); }));
        EXPECT_EQ(status, LoginItem::Status::notRegistered);
    }
}

// The entry used to be written through a fixed temporary name: what stands there now is
// neither followed nor touched.
TEST(LoginItem, WhatIsPlantedAtTheTemporaryNameIsNeverWrittenThrough)
{
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "link" : "file");
        TempDir home;
        home.write("victim", "precious");
        const std::string planted = home.file("kestran.desktop.tmp");
        if (link)
            ASSERT_EQ(::symlink(home.file("victim").c_str(), planted.c_str()), 0);
        else
            home.write("kestran.desktop.tmp", "planted");
        LoginItem item(home.path().string(), "/usr/bin/kestran");
        ASSERT_EQ(item.registerItem(), std::nullopt);
        EXPECT_EQ(item.status(), LoginItem::Status::enabled);
        EXPECT_EQ(home.read("victim"), "precious");
        EXPECT_EQ(home.read("kestran.desktop.tmp"), link ? "precious" : "planted");
        struct stat st {};
        ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), link);
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(home.path()))
            ++entries;
        EXPECT_EQ(entries, 3u) << "the entry, the victim and what was planted: nothing else";
    }
}

// Without HOME the entry goes where the settings and the log go, never under "/".
TEST(LoginItem, WithoutHomeTheFolderIsTheUsersOwnOrNone)
{
    ScopedEnv env;
    env.unset("HOME");
    env.unset("XDG_CONFIG_HOME");
    const auto folder = LoginItem::defaultFolder();
    const auto config = configHome();
    EXPECT_EQ(folder.has_value(), config.has_value());
    if (folder) {
        EXPECT_EQ(*folder, *config + "/autostart");
        EXPECT_NE(folder->rfind("//", 0), 0u) << *folder;
    }
    EXPECT_FALSE(LoginItem(std::nullopt, "/usr/bin/kestran").registerItem() == std::nullopt);
    EXPECT_EQ(LoginItem(std::nullopt, "/usr/bin/kestran").status(),
              LoginItem::Status::notRegistered);
}

} // namespace
