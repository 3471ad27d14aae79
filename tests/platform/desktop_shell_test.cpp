#include "hostile_files.h"
#include "platform/desktop/desktop_shell.h"
#include "scoped_env.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestran;

namespace {

// A home folder and a config folder of one test's own, as the desktop shell finds them.
struct UserHome {
    UserHome()
    {
        env.set("HOME", dir.file("home"));
        env.set("XDG_CONFIG_HOME", dir.file("config"));
        std::filesystem::create_directories(dir.file("home"));
        std::filesystem::create_directories(dir.file("config"));
    }
    TempDir dir;
    ScopedEnv env;
};

TEST(LinuxDesktopShell, DesktopFolderOnlyWhenTheUserHasOne)
{
    UserHome home;
    const TempDir& dir = home.dir;
    const auto made = makeLinuxDesktopShell();
    auto& shell = *made;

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

// Whatever stands at user-dirs.dirs instead of the file is passed over without waiting: the
// Desktop folder is then the usual one.
TEST(LinuxDesktopShell, AUserDirsFileThatIsNoFileIsPassedOver)
{
    for (const auto kind : {Planted::Kind::fifo, Planted::Kind::device, Planted::Kind::link,
                            Planted::Kind::oversized}) {
        UserHome home;
        const TempDir& dir = home.dir;
        std::filesystem::create_directories(dir.file("home/Desktop"));
        std::filesystem::create_directories(dir.file("home/Schreibtisch"));
        Planted planted(kind, dir.file("config/user-dirs.dirs"),
                        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", 64 * 1024);
        if (!planted)
            continue; // a device needs root
        SCOPED_TRACE(planted.name());
        std::optional<std::string> folder;
        EXPECT_TRUE(planted.endsInTime([&] { folder = makeLinuxDesktopShell()->desktopFolder(); }));
        EXPECT_EQ(folder, dir.file("home/Desktop"));
    }
}

TEST(RunHelper, WaitsForAQuickHelperAndGivesUpOnASlowOne)
{
    EXPECT_TRUE(runHelper({"true"}, 30.0));
    EXPECT_FALSE(runHelper({"kestran-no-such-helper"}, 30.0));
    EXPECT_FALSE(runHelper({"sleep", "1000"}, 0.05));
}

// A helper given up on is ended with everything it started: its process group.
TEST(RunHelper, ATimeOutEndsWhatTheHelperStartedToo)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("alive").c_str(), 0600), 0);
    const int alive = ::open(dir.file("alive").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(alive, 0);
    // The helper holds the FIFO open in a child of its own, says so, and waits.
    dir.write("helper",
              "#!/bin/sh\nexec 3>\"$1\"\nsleep 1000 &\necho started >&3\nexec sleep 1000\n");
    ASSERT_EQ(::chmod(dir.file("helper").c_str(), 0755), 0);
    EXPECT_FALSE(runHelper({dir.file("helper"), dir.file("alive")}, 3.0));

    // The FIFO ends (reads 0) once every process holding it has gone; a bound keeps a child that
    // lived on from holding the test.
    std::string heard;
    pollfd wait{alive, POLLIN, 0};
    for (int round = 0; round < 300 && ::poll(&wait, 1, 100) >= 0; ++round) {
        char buffer[64];
        const ssize_t n = ::read(alive, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n > 0)
            heard.append(buffer, std::size_t(n));
    }
    char rest;
    EXPECT_EQ(::read(alive, &rest, 1), 0) << "the helper's child still runs";
    EXPECT_EQ(heard, "started\n");
    ::close(alive);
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
    makeLinuxDesktopShell()->markTrusted(dir.file("KESTRAN.desktop"));
    // A safety bound only: the time-out is a few seconds, a hang would be for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

} // namespace
