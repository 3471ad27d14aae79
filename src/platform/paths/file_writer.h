#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace kestran {

// Writes every byte, also when the system takes them in pieces; false on an error (errno tells
// which).
bool writeAll(int fd, std::string_view data);

// Whether a file already at the target's name is written over.
enum class ExistingFile { replace, keep };

// Puts `data` at `path` whole or not at all: written to a fresh file under an unguessable hidden
// name beside it (never opened when it exists, also as a symbolic link), given `mode`, synced to
// the disk and renamed over `path`, so that a link at `path` is replaced, never written through.
// A crash leaves the old file or the new one, never half of either. Gives 0, or the errno of the
// failure; nothing is left behind then. With `ExistingFile::keep`, a file that is at `path` by
// the time of the rename stays (EEXIST). The temporary is locked while it is written.
int writeFileAtomically(const std::string& path, std::string_view data, mode_t mode,
                        ExistingFile existing = ExistingFile::replace);

// Removes the temporaries of `path` that killed writes left ("<folder>/.<name>.tmp-" and 12 hex
// digits, regular files of this user), but none that a running write holds, and nothing at all
// unless the folder is one of this user that is no symbolic link. Gives how many.
int removeStaleTemporaries(const std::string& path);

// Appends `line` and a line feed to a private file of this user at `path`, made (0600) when
// missing. Never through a symbolic link (ELOOP) or into a file that has another name too
// (EMLINK: a hard link to a key would take the lines), a file of another user (EPERM) or
// anything but a regular file (EINVAL). When the file does not end with a line feed, as after an
// earlier short write, one comes first, so that a fragment never runs into the line. Gives 0, or
// the errno of the failure.
int appendLine(const std::string& path, std::string_view line);

} // namespace kestran
