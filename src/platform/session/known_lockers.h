#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestran {

// The X11 lock screens that set no LockedHint and are known by the program that draws them.
namespace KnownLockers {

enum class Kind {
    locker,       // a lock screen whenever its window is up (i3lock, slock, xsecurelock, xtrlock)
    xscreensaver, // a lock screen only while xscreensaver's status on the root says locked
};

// The kind of lock screen a program of that name is, none for every other program.
std::optional<Kind> kindOf(std::string_view program);

// What shows that a keyboard grab held since a locker's window came up is the locker's own, and
// not one another client took first, which the locker then tries for in vain until it ends.
enum class OwnGrab {
    // It maps its windows (xscreensaver: says LOCK) only once it holds its grabs: slock,
    // xsecurelock, xscreensaver.
    shownAfter,
    // Once it holds them it starts a process that opens a connection of its own, and plain
    // i3lock's first process ends: i3lock.
    secondClient,
    // Nothing does: the grab counts once it has held longer than the locker tries for one, with
    // the locker's window still up (xtrlock tries 100 times, 10 ms apart, then ends).
    outlasts,
};
struct GrabTie {
    OwnGrab how = OwnGrab::shownAfter;
    double triesForSeconds = 0;
};
GrabTie grabTieOf(std::string_view program);

// Where procfs is mounted and where the lockers are installed; the system's by default.
struct Places {
    std::string proc = "/proc";
    std::vector<std::string> programDirs = {"/usr/bin", "/bin", "/usr/local/bin",
                                            "/usr/libexec/xscreensaver"};
};

// The name of the program that holds the X connection a local process opened, by what no
// process can set for itself: the file name of its executable. Where that process has gone (a
// locker that forks once it has locked, as plain i3lock does), the program of the processes that
// carry on in the process group or session it led: the kernel gives no new process that id while
// one of them lives. Where the kernel keeps the executable from its own user (xtrlock is
// set-gid, slock has file capabilities, xscreensaver-auth is set-uid), the installed locker
// whose privileges the process holds and no process can take by itself: the saved group or user
// of its set-gid or set-uid file, or the file's permitted capabilities; for xscreensaver-auth,
// which drops them, its parent, the known xscreensaver of the same user. None otherwise, and
// never by a name alone: any process can give itself one.
std::optional<std::string> programOf(pid_t pid, const Places& places = {});

// The process has ended or is ending, reaped or not.
bool hasEnded(pid_t pid, const Places& places = {});
// The process has ended, and no process carries on in the group or session it led: whatever
// holds an X connection it opened is known by nothing (plain i3lock, forked from a process that
// was not a group leader).
bool endedWithoutHeirs(pid_t pid, const Places& places = {});
// `child` runs `program`, by its executable, and `parent` started it.
bool startedBy(pid_t child, pid_t parent, std::string_view program, const Places& places = {});

} // namespace KnownLockers

} // namespace kestran
