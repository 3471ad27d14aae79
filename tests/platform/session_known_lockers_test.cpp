#include "platform/session/known_lockers.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

using namespace kestran;
using Kind = KnownLockers::Kind;

namespace {

TEST(KnownLockers, KnownByTheProgramsExactName)
{
    const struct {
        const char* program;
        std::optional<Kind> kind;
    } cases[] = {
        {"i3lock", Kind::locker},
        {"slock", Kind::locker},
        {"xsecurelock", Kind::locker},
        {"xtrlock", Kind::locker},
        {"xscreensaver", Kind::xscreensaver},
        {"xscreensaver-gfx", Kind::xscreensaver},
        {"xscreensaver-auth", Kind::xscreensaver},
        {"flameshot", std::nullopt},
        {"i3lock-helper", std::nullopt},
        {"I3LOCK", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KnownLockers::kindOf(c.program), c.kind) << c.program;
}

// The program's file name from procfs, whatever folder it lies in and after an upgrade has
// replaced it; none for a process that is gone.
TEST(KnownLockers, TheProgramOfAProcessIsItsExecutablesFileName)
{
    TempDir proc;
    auto process = [&](int pid, const std::string& exe) {
        const auto folder = proc.path() / std::to_string(pid);
        std::filesystem::create_directories(folder);
        std::filesystem::create_symlink(exe, folder / "exe");
    };
    process(10, "/usr/bin/i3lock");
    process(11, "/usr/bin/i3lock (deleted)");
    process(12, "/home/someone/bin/xtrlock");
    EXPECT_EQ(KnownLockers::programOf(10, proc.path().string()), "i3lock");
    EXPECT_EQ(KnownLockers::programOf(11, proc.path().string()), "i3lock");
    EXPECT_EQ(KnownLockers::programOf(12, proc.path().string()), "xtrlock");
    EXPECT_EQ(KnownLockers::programOf(13, proc.path().string()), std::nullopt);
    EXPECT_EQ(KnownLockers::programOf(0, proc.path().string()), std::nullopt);
    EXPECT_EQ(KnownLockers::programOf(getpid()), "platform_tests");
}

} // namespace
