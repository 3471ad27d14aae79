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
// the disk and renamed over `path`. A crash leaves the old file or the new one, never half of
// either. Gives 0, or the errno of the failure; nothing is left behind then. With
// `ExistingFile::keep`, a file that is at `path` by the time of the rename stays (EEXIST).
int writeFileAtomically(const std::string& path, std::string_view data, mode_t mode,
                        ExistingFile existing = ExistingFile::replace);

} // namespace kestran
