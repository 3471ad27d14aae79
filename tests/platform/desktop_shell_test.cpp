#include "platform/desktop/desktop_shell.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sys/stat.h>

using namespace kestran;

namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    void set(const char* name, const std::string& value)
    {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        for (const auto& [name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(LinuxDesktopShell, DesktopFolderOnlyWhenTheUserHasOne)
{
    TempDir dir;
    ScopedEnv env;
    env.set("HOME", dir.file("home"));
    env.set("XDG_CONFIG_HOME", dir.file("config"));
    std::filesystem::create_directories(dir.file("home"));
    std::filesystem::create_directories(dir.file("config"));
    auto& shell = DesktopShell::system();

    EXPECT_EQ(shell.desktopFolder(), std::nullopt); // ~/Desktop does not exist
    std::filesystem::create_directories(dir.file("home/Desktop"));
    EXPECT_EQ(shell.desktopFolder(), dir.file("home/Desktop"));

    const struct {
        const char* userDirs;
        std::optional<std::string> folder;
    } cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", std::nullopt}, // turned off by xdg-user-dirs
        {"XDG_DESKTOP_DIR=\"$HOME\"\n", std::nullopt},
        {"XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n", std::nullopt}, // named but missing
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", dir.file("home/Desktop")},
    };
    for (const auto& c : cases) {
        dir.write("config/user-dirs.dirs", c.userDirs);
        EXPECT_EQ(shell.desktopFolder(), c.folder) << c.userDirs;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("home/Рабочий стол")));
}

TEST(RunHelper, WaitsForAQuickHelperAndGivesUpOnASlowOne)
{
    EXPECT_TRUE(runHelper({"true"}, 30.0));
    EXPECT_FALSE(runHelper({"kestran-no-such-helper"}, 30.0));
    EXPECT_FALSE(runHelper({"sleep", "1000"}, 0.05));
}

// A gio that never ends must not hold the start-up.
TEST(LinuxDesktopShell, AHangingGioIsGivenUp)
{
    TempDir dir;
    dir.write("bin/gio", "#!/bin/sh\nexec sleep 1000\n");
    ASSERT_EQ(chmod(dir.file("bin/gio").c_str(), 0755), 0);
    ScopedEnv env;
    env.set("PATH", dir.file("bin") + ":" + std::getenv("PATH"));
    const auto start = std::chrono::steady_clock::now();
    DesktopShell::system().markTrusted(dir.file("KESTRAN.desktop"));
    // A safety bound only: the time-out is a few seconds, a hang would be for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

} // namespace
