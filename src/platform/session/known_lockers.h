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

} // namespace KnownLockers

} // namespace kestran
