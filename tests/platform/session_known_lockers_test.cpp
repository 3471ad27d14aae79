#include "platform/session/known_lockers.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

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
    const KnownLockers::Places places{proc.path().string(), {}};
    EXPECT_EQ(KnownLockers::programOf(10, places), "i3lock");
    EXPECT_EQ(KnownLockers::programOf(11, places), "i3lock");
    EXPECT_EQ(KnownLockers::programOf(12, places), "xtrlock");
    EXPECT_EQ(KnownLockers::programOf(13, places), std::nullopt);
    EXPECT_EQ(KnownLockers::programOf(0, places), std::nullopt);
    EXPECT_EQ(KnownLockers::programOf(getpid()), "platform_tests");
}

constexpr const char* kUsersGroups = "1000\t1000\t1000\t1000";

// A process of procfs: its stat line (group and session), its name, groups and executable.
struct Process {
    int pid;
    int group, session;
    std::string comm;
    std::string exe; // empty: hidden
    std::string gids = kUsersGroups;
    char state = 'S';   // Z: ended, its parent has not reaped it yet
    unsigned flags = 0; // 4: exiting
};

void write(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file) << text;
}

void make(const std::filesystem::path& proc, const Process& p)
{
    const auto folder = proc / std::to_string(p.pid);
    std::filesystem::create_directories(folder);
    // A name with a parenthesis and spaces cannot move the fields after it.
    write(folder / "stat", std::to_string(p.pid) + " (" + p.comm + ") " + p.state + " 1 " +
                               std::to_string(p.group) + " " + std::to_string(p.session) +
                               " 0 -1 " + std::to_string(p.flags) + " 0 0\n");
    write(folder / "comm", p.comm + "\n");
    write(folder / "status", "Name:\t" + p.comm + "\nGid:\t" + p.gids + "\n");
    if (!p.exe.empty())
        std::filesystem::create_symlink(p.exe, folder / "exe");
}

// The process that opened the connection has gone (plain i3lock forks once it has locked): the
// processes that carry on in the group or session it led tell the program, if all of them run
// one known locker.
TEST(KnownLockers, AGoneLeadersProgramIsTheOneItsHeirsRun)
{
    const struct {
        const char* what;
        std::vector<Process> heirs;
        std::optional<std::string> program;
    } cases[] = {
        {"i3lock's two heirs in its session",
         {{21, 21, 20, "i3lock", "/usr/bin/i3lock"}, {22, 22, 20, "i3lock", "/usr/bin/i3lock"}},
         "i3lock"},
        {"an heir in its process group", {{21, 20, 5, "i3lock", "/usr/bin/i3lock"}}, "i3lock"},
        {"no heir", {{21, 21, 21, "i3lock", "/usr/bin/i3lock"}}, std::nullopt},
        {"another program shares the group",
         {{21, 20, 20, "i3lock", "/usr/bin/i3lock"}, {22, 20, 20, "sh", "/usr/bin/dash"}},
         std::nullopt},
        {"the leader not reaped yet",
         {{20, 20, 20, "i3lock", "", kUsersGroups, 'Z'}, {21, 20, 20, "i3lock", "/usr/bin/i3lock"}},
         "i3lock"},
        {"the leader exiting, its program let go",
         {{20, 20, 20, "i3lock", "", kUsersGroups, 'R', 0x4},
          {21, 20, 20, "i3lock", "/usr/bin/i3lock"}},
         "i3lock"},
        {"an heir ended, not reaped yet",
         {{21, 20, 20, "i3lock", "/usr/bin/i3lock"}, {22, 20, 20, "sh", "", kUsersGroups, 'Z'}},
         "i3lock"},
        {"an heir hides its program",
         {{21, 20, 20, "i3lock", "/usr/bin/i3lock"}, {22, 20, 20, "i3lock) S 1 20 20", ""}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir proc;
        for (const auto& heir : c.heirs)
            make(proc.path(), heir);
        EXPECT_EQ(KnownLockers::programOf(20, {proc.path().string(), {}}), c.program);
    }
}

// Where the kernel hides the executable, only a set-gid locker's own group, which its installed
// file gives and no process can take by itself, makes it known; a name never does.
TEST(KnownLockers, AHiddenExecutableIsKnownOnlyByASetGidLockersGroup)
{
    TempDir bin;
    const auto xtrlock = bin.path() / "xtrlock";
    write(xtrlock, "");
    ASSERT_EQ(chown(xtrlock.c_str(), 0, 42), 0);
    ASSERT_EQ(chmod(xtrlock.c_str(), 02755), 0);
    const struct {
        const char* what;
        Process process;
        std::optional<std::string> program;
    } cases[] = {
        {"set-gid xtrlock", {30, 30, 30, "xtrlock", "", "1000\t42\t42\t42"}, "xtrlock"},
        {"named xtrlock, its own group", {30, 30, 30, "xtrlock", ""}, std::nullopt},
        {"named i3lock, a set-gid group of another file",
         {30, 30, 30, "i3lock", "", "1000\t42\t42\t42"},
         std::nullopt},
        {"named xtrlock, another group",
         {30, 30, 30, "xtrlock", "", "1000\t7\t7\t7"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir proc;
        make(proc.path(), c.process);
        EXPECT_EQ(KnownLockers::programOf(30, {proc.path().string(), {bin.path().string()}}),
                  c.program);
    }
}

} // namespace
