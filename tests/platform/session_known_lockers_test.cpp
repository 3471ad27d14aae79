#include "platform/session/known_lockers.h"
#include "platform/session/process_credentials.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/xattr.h>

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

// A process of procfs: its stat line (group and session), its name, ids and executable.
struct Process {
    int pid;
    int group, session;
    std::string comm;
    std::string exe; // empty: hidden
    std::string gids = kUsersGroups;
    char state = 'S';   // Z: ended, its parent has not reaped it yet
    unsigned flags = 0; // 4: exiting
    std::string uids = kUsersGroups;
    std::string permitted = "0000000000000000";
    int parent = 1;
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
    write(folder / "status", "Name:\t" + p.comm + "\nPPid:\t" + std::to_string(p.parent) +
                                 "\nUid:\t" + p.uids + "\nGid:\t" + p.gids +
                                 "\nCapInh:\t0000000000000000\nCapPrm:\t" + p.permitted + "\n");
    if (!p.exe.empty())
        std::filesystem::create_symlink(p.exe, folder / "exe");
}

// The process that opened the connection has gone (plain i3lock forks once it has locked): the
// processes that carry on in the group or session it led tell the program, if all of them run
// one known locker. Where none carries on, nothing does: whatever holds the connection cannot be
// told.
TEST(KnownLockers, AGoneLeadersProgramIsTheOneItsHeirsRun)
{
    const struct {
        const char* what;
        std::vector<Process> heirs;
        std::optional<std::string> program;
        bool endedWithoutHeirs;
    } cases[] = {
        {"i3lock's two heirs in its session",
         {{21, 21, 20, "i3lock", "/usr/bin/i3lock"}, {22, 22, 20, "i3lock", "/usr/bin/i3lock"}},
         "i3lock",
         false},
        {"an heir in its process group",
         {{21, 20, 5, "i3lock", "/usr/bin/i3lock"}},
         "i3lock",
         false},
        {"no heir", {{21, 21, 21, "i3lock", "/usr/bin/i3lock"}}, std::nullopt, true},
        {"another program shares the group",
         {{21, 20, 20, "i3lock", "/usr/bin/i3lock"}, {22, 20, 20, "sh", "/usr/bin/dash"}},
         std::nullopt,
         false},
        {"the leader not reaped yet",
         {{20, 20, 20, "i3lock", "", kUsersGroups, 'Z'}, {21, 20, 20, "i3lock", "/usr/bin/i3lock"}},
         "i3lock",
         false},
        {"the leader not reaped yet, and no heir",
         {{20, 20, 20, "i3lock", "", kUsersGroups, 'Z'}},
         std::nullopt,
         true},
        {"the leader exiting, its program let go",
         {{20, 20, 20, "i3lock", "", kUsersGroups, 'R', 0x4},
          {21, 20, 20, "i3lock", "/usr/bin/i3lock"}},
         "i3lock",
         false},
        {"an heir ended, not reaped yet",
         {{21, 20, 20, "i3lock", "/usr/bin/i3lock"}, {22, 20, 20, "sh", "", kUsersGroups, 'Z'}},
         "i3lock",
         false},
        {"an heir hides its program",
         {{21, 20, 20, "i3lock", "/usr/bin/i3lock"}, {22, 20, 20, "i3lock) S 1 20 20", ""}},
         std::nullopt,
         false},
        {"the leader still runs", {{20, 5, 5, "i3lock", "/usr/bin/i3lock"}}, "i3lock", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir proc;
        for (const auto& heir : c.heirs)
            make(proc.path(), heir);
        const KnownLockers::Places places{proc.path().string(), {}};
        EXPECT_EQ(KnownLockers::programOf(20, places), c.program);
        EXPECT_EQ(KnownLockers::endedWithoutHeirs(20, places), c.endedWithoutHeirs);
    }
}

// Where the kernel hides the executable, only what executing a locker's installed file gave the
// process, which no process can take by itself, makes it known; a name never does.
TEST(KnownLockers, AHiddenExecutableIsKnownOnlyByWhatItsInstalledFileGave)
{
    TempDir bin;
    auto installed = [&](const std::string& name, gid_t group, mode_t mode) {
        const auto file = bin.path() / name;
        write(file, "");
        EXPECT_EQ(chown(file.c_str(), 0, group), 0);
        EXPECT_EQ(chmod(file.c_str(), mode), 0);
        return file;
    };
    installed("xtrlock", 42, 02755);
    installed("xscreensaver-auth", 0, 04755);
    const auto slock = installed("slock", 0, 0755);
    // cap_dac_override and cap_sys_resource, permitted and effective (vfs_cap_data revision 2).
    const std::uint8_t capabilities[20] = {0x01, 0, 0, 0x02, 0x02, 0, 0, 0x01};
    const bool fileCapabilities =
        setxattr(slock.c_str(), "security.capability", capabilities, sizeof capabilities, 0) == 0;
    const std::string slocks = "0000000001000002";
    const struct {
        const char* what;
        std::vector<Process> processes;
        std::optional<std::string> program;
    } cases[] = {
        {"xtrlock, its group dropped after the hash",
         {{30, 30, 30, "xtrlock", "", "1000\t1000\t42\t1000"}},
         "xtrlock"},
        {"xtrlock, not yet dropped", {{30, 30, 30, "xtrlock", "", "1000\t42\t42\t42"}}, "xtrlock"},
        {"named xtrlock, its own group", {{30, 30, 30, "xtrlock", ""}}, std::nullopt},
        {"named i3lock, a set-gid group of another file",
         {{30, 30, 30, "i3lock", "", "1000\t1000\t42\t1000"}},
         std::nullopt},
        {"named xtrlock, another group",
         {{30, 30, 30, "xtrlock", "", "1000\t7\t7\t7"}},
         std::nullopt},
        {"slock with its file's capabilities",
         {{30, 30, 30, "slock", "", kUsersGroups, 'S', 0, kUsersGroups, slocks}},
         fileCapabilities ? std::optional<std::string>("slock") : std::nullopt},
        {"named slock, fewer capabilities",
         {{30, 30, 30, "slock", "", kUsersGroups, 'S', 0, kUsersGroups, "0000000000000002"}},
         std::nullopt},
        {"named slock, none", {{30, 30, 30, "slock", ""}}, std::nullopt},
        {"xscreensaver-auth, cut, started by xscreensaver",
         {{29, 29, 29, "xscreensaver", "/usr/bin/xscreensaver"},
          {30, 30, 30, "xscreensaver-au", "", kUsersGroups, 'S', 0, kUsersGroups,
           "0000000000000000", 29}},
         "xscreensaver-auth"},
        {"named xscreensaver-au, started by another program",
         {{29, 29, 29, "sh", "/usr/bin/dash"},
          {30, 30, 30, "xscreensaver-au", "", kUsersGroups, 'S', 0, kUsersGroups,
           "0000000000000000", 29}},
         std::nullopt},
        {"named xscreensaver-au, started by another user's xscreensaver",
         {{29, 29, 29, "xscreensaver", "/usr/bin/xscreensaver", kUsersGroups, 'S', 0,
           "1001\t1001\t1001\t1001"},
          {30, 30, 30, "xscreensaver-au", "", kUsersGroups, 'S', 0, kUsersGroups,
           "0000000000000000", 29}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir proc;
        for (const auto& process : c.processes)
            make(proc.path(), process);
        EXPECT_EQ(KnownLockers::programOf(30, {proc.path().string(), {bin.path().string()}}),
                  c.program);
    }
}

} // namespace

namespace {

// i3lock shows that it holds its grab by a second process it starts: one of its program that the
// window's process started, by the kernel's word, not another program or another's child.
TEST(KnownLockers, ASecondProcessCountsOnlyWhenTheLockerStartedIt)
{
    TempDir proc;
    auto process = [&](int pid, const std::string& exe, int parent) {
        Process p{pid, pid, 20, "i3lock", exe};
        p.parent = parent;
        make(proc.path(), p);
    };
    process(20, "/usr/bin/i3lock", 1);
    process(21, "/usr/bin/i3lock", 20);
    process(22, "/usr/bin/dash", 20);
    process(23, "/usr/bin/i3lock", 1);
    const KnownLockers::Places places{proc.path().string(), {}};
    EXPECT_TRUE(KnownLockers::startedBy(21, 20, "i3lock", places));
    EXPECT_FALSE(KnownLockers::startedBy(22, 20, "i3lock", places)) << "another program";
    EXPECT_FALSE(KnownLockers::startedBy(23, 20, "i3lock", places)) << "another's child";
    EXPECT_FALSE(KnownLockers::startedBy(24, 20, "i3lock", places)) << "gone";
    EXPECT_FALSE(KnownLockers::hasEnded(20, places));
    EXPECT_TRUE(KnownLockers::hasEnded(24, places));
}

} // namespace

namespace {

// A file's capability attribute in each revision the kernel writes, and nothing else.
TEST(KnownLockers, FileCapabilitiesAreReadInEachRevision)
{
    using Bytes = std::vector<std::uint8_t>;
    const struct {
        const char* what;
        Bytes attribute;
        std::optional<std::uint64_t> permitted;
    } cases[] = {
        {"revision 1", {0x00, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0}, 0x2},
        {"revision 2",
         {0x01, 0, 0, 0x02, 0x02, 0, 0, 0x01, 0, 0, 0, 0, 0x05, 0, 0, 0, 0, 0, 0, 0},
         0x0000000501000002},
        {"revision 3, with its owner",
         {0x01, 0, 0, 0x03, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xe8, 0x03, 0, 0},
         0x2},
        {"revision 2 cut short", {0x01, 0, 0, 0x02, 0x02, 0, 0, 0}, std::nullopt},
        {"revision 3 too long", Bytes(28, 0x03), std::nullopt},
        {"an unknown revision", Bytes(20, 0x04), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filePermittedCapabilities(c.attribute), c.permitted) << c.what;
}

} // namespace
