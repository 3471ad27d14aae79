#include "platform/session/known_lockers.h"

#include "platform/session/process_credentials.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace kestran::KnownLockers {

namespace {

struct Known {
    std::string_view program;
    Kind kind;
    GrabTie grab;
    // The known program that starts it, where that is what ties it: a helper that drops the
    // privileges of its installed file leaves nothing else to know it by.
    std::string_view parent = {};
};

// xtrlock gives up after about 1.1 s on a busy two-core machine; the entry waits 4 s for a lock
// screen, so a proof at the lock still finds the grab counted.
constexpr GrabTie kOutlastsXtrlock{OwnGrab::outlasts, 2.5};

constexpr std::array kKnown = {
    Known{"i3lock", Kind::locker, {OwnGrab::secondClient}},
    Known{"slock", Kind::locker, {}},
    Known{"xsecurelock", Kind::locker, {}},
    Known{"xtrlock", Kind::locker, kOutlastsXtrlock},
    // xscreensaver 6 holds the grab in its daemon, draws in xscreensaver-gfx and asks for the
    // password in xscreensaver-auth.
    Known{"xscreensaver", Kind::xscreensaver, {}},
    Known{"xscreensaver-gfx", Kind::xscreensaver, {}},
    Known{"xscreensaver-auth", Kind::xscreensaver, {}, "xscreensaver"},
};

std::string fileName(std::string path)
{
    // A program replaced while it runs (a package upgrade) reads "… (deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(pid_t pid, const Places& places)
{
    return places.proc + "/" + std::to_string(pid);
}

// The executable's file name, if the kernel shows it.
std::optional<std::string> executableOf(const std::string& folder)
{
    std::array<char, 4096> target{};
    const ssize_t length = readlink((folder + "/exe").c_str(), target.data(), target.size() - 1);
    if (length <= 0)
        return std::nullopt;
    return fileName(std::string(target.data(), std::size_t(length)));
}

std::optional<std::string> firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    return line;
}

// The state, process group, session and kernel flags of a process, from its stat line (after
// the command's closing parenthesis, which a command name cannot fake: the last one ends it).
struct StatLine {
    char state = '?';
    pid_t group = 0, session = 0;
    unsigned long flags = 0;
};
std::optional<StatLine> statLineOf(const std::string& folder)
{
    const auto stat = firstLine(folder + "/stat");
    if (!stat)
        return std::nullopt;
    const auto close = stat->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat->substr(close + 1));
    StatLine line;
    pid_t parent = 0;
    if (!(fields >> line.state >> parent >> line.group >> line.session))
        return std::nullopt;
    long terminal = 0, terminalGroup = 0;
    if (!(fields >> terminal >> terminalGroup >> line.flags))
        line.flags = 0;
    return line;
}

// Ended or ending, whether or not its parent has reaped it yet. An exiting process lets go of
// its program before it becomes a zombie, and a zombie keeps its folder until it is reaped:
// neither runs anything any more.
bool runsNothing(const StatLine& line)
{
    constexpr unsigned long kExiting = 0x4; // PF_EXITING
    return line.state == 'Z' || line.state == 'X' || (line.flags & kExiting);
}
bool ended(const std::string& folder)
{
    if (access(folder.c_str(), F_OK) != 0)
        return true;
    const auto line = statLineOf(folder);
    return line && runsNothing(*line);
}

// The programs of the processes that carry on a group or session `leader` led, none for one
// that hides what it runs.
std::vector<std::optional<std::string>> heirsOf(pid_t leader, const Places& places)
{
    std::vector<std::optional<std::string>> heirs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(places.proc, error)) {
        const auto name = entry.path().filename().string();
        pid_t pid = 0;
        const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (parsed != std::errc() || end != name.data() + name.size())
            continue;
        const auto line = statLineOf(entry.path().string());
        if (!line || (line->group != leader && line->session != leader))
            continue;
        auto program = executableOf(entry.path().string());
        if (!program && (runsNothing(*line) || access(entry.path().c_str(), F_OK) != 0))
            continue; // the leader itself, not yet reaped, or one that ended meanwhile
        heirs.push_back(std::move(program));
    }
    return heirs;
}

// The known locker run by the processes that carry on a group or session `leader` led.
std::optional<std::string> heirOf(pid_t leader, const Places& places)
{
    std::set<std::string> programs;
    for (const auto& program : heirsOf(leader, places)) {
        // Another program, or one that hides what it runs, shares the group: no tie to one
        // locker.
        if (!program || !kindOf(*program))
            return std::nullopt;
        programs.insert(*program);
    }
    if (programs.size() != 1)
        return std::nullopt;
    return *programs.begin();
}

std::optional<ProcessCredentials> credentialsOf(const std::string& folder)
{
    std::ifstream in(folder + "/status");
    std::string status(16384, '\0');
    in.read(status.data(), std::streamsize(status.size()));
    status.resize(std::size_t(in.gcount()));
    return parseProcessStatus(status);
}

std::optional<std::uint64_t> permittedOfFile(const std::string& path)
{
    std::array<std::uint8_t, 64> attribute{};
    const ssize_t length =
        getxattr(path.c_str(), "security.capability", attribute.data(), attribute.size());
    if (length <= 0)
        return std::nullopt;
    return filePermittedCapabilities({attribute.data(), std::size_t(length)});
}

// What the kernel gave the process for executing that file and nothing else can: the saved
// group of a set-gid file (xtrlock drops the effective one once it has read the hash), the
// saved user of a set-uid one, or the permitted capabilities of a file root gave them (slock).
bool runsAs(const ProcessCredentials& process, const std::string& path, const struct stat& file)
{
    if ((file.st_mode & S_ISGID) && process.gids[2] == file.st_gid &&
        process.gids[0] != file.st_gid)
        return true;
    if ((file.st_mode & S_ISUID) && process.uids[2] == file.st_uid &&
        process.uids[0] != file.st_uid)
        return true;
    const auto permitted = permittedOfFile(path);
    return permitted && *permitted != 0 && process.permitted == *permitted;
}

// Started by the known program `parent` (by its executable) of the same user.
bool startedByProgram(const ProcessCredentials& process, std::string_view parent,
                      const Places& places)
{
    const std::string folder = folderOf(process.parent, places);
    const auto program = executableOf(folder);
    const auto credentials = credentialsOf(folder);
    return program == parent && credentials && credentials->uids[0] == process.uids[0];
}

// A locker whose executable the kernel hides (a set-gid, set-uid or file-capability program is
// not dumpable): the known program installed in one of the folders, root's, whose privileges the
// process runs with, or which a known program of the same user started. Its name, cut as the
// kernel cuts it, only picks which files to look at.
std::optional<std::string> privilegedLockerOf(const std::string& folder, const Places& places)
{
    constexpr std::size_t kNameLength = 15; // TASK_COMM_LEN less its end
    const auto name = firstLine(folder + "/comm");
    const auto process = credentialsOf(folder);
    if (!name || name->empty() || !process)
        return std::nullopt;
    for (const auto& known : kKnown) {
        if (known.program.substr(0, kNameLength) != *name)
            continue;
        for (const auto& dir : places.programDirs) {
            const std::string path = dir + "/" + std::string(known.program);
            struct stat file {};
            if (stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != 0)
                continue;
            const bool tied = known.parent.empty()
                                  ? runsAs(*process, path, file)
                                  : (file.st_mode & (S_ISUID | S_ISGID)) &&
                                        startedByProgram(*process, known.parent, places);
            if (tied)
                return std::string(known.program);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<Kind> kindOf(std::string_view program)
{
    for (const auto& known : kKnown) {
        if (known.program == program)
            return known.kind;
    }
    return std::nullopt;
}

GrabTie grabTieOf(std::string_view program)
{
    for (const auto& known : kKnown) {
        if (known.program == program)
            return known.grab;
    }
    return {};
}

bool hasEnded(pid_t pid, const Places& places)
{
    return pid > 0 && ended(folderOf(pid, places));
}

bool endedWithoutHeirs(pid_t pid, const Places& places)
{
    return hasEnded(pid, places) && heirsOf(pid, places).empty();
}

bool startedBy(pid_t child, pid_t parent, std::string_view program, const Places& places)
{
    const auto credentials = credentialsOf(folderOf(child, places));
    return child > 0 && credentials && credentials->parent == parent &&
           executableOf(folderOf(child, places)) == program;
}

std::optional<std::string> programOf(pid_t pid, const Places& places)
{
    if (pid <= 0)
        return std::nullopt;
    const std::string folder = folderOf(pid, places);
    if (auto program = executableOf(folder))
        return program;
    if (ended(folder))
        return heirOf(pid, places);
    return privilegedLockerOf(folder, places);
}

} // namespace kestran::KnownLockers
