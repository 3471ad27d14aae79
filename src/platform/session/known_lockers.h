#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace kestran {

// The X11 lock screens that set no LockedHint and are known by the program that draws them.
namespace KnownLockers {

enum class Kind {
    locker,       // a lock screen whenever its window is up (i3lock, slock, xsecurelock, xtrlock)
    xscreensaver, // a lock screen only while xscreensaver's status on the root says locked
};

// The kind of lock screen a program of that name is, none for every other program.
std::optional<Kind> kindOf(std::string_view program);

// The name of the program a local process runs: the file name of its executable or, where the
// kernel keeps the executable from its own user (a setgid locker such as xtrlock), the name the
// kernel keeps for it. None when the process is gone. `proc` is where procfs is mounted.
std::optional<std::string> programOf(pid_t pid, const std::string& proc = "/proc");

} // namespace KnownLockers

} // namespace kestran
