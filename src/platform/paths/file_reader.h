#pragma once

#include <cstddef>
#include <string>
#include <variant>

namespace kestran {

// Why a file was not read.
struct ReadRefusal {
    enum class Kind {
        missing,        // nothing at the name
        notRegularFile, // a FIFO, a device, a folder, a symbolic link or a file of more names
        tooLarge,       // larger than the caller's bound
        notOwned,       // a file of another user, where only our own is read
        unreadable,     // the system refused it: `error` says why
    };
    Kind kind;
    int error = 0; // errno of `unreadable`
};

struct ReadBounds {
    std::size_t maxBytes;
    // Only a file of this user is read.
    bool ownFileOnly = false;
    // A larger file gives its last `maxBytes` bytes instead of a refusal.
    bool keepEnd = false;
    // A file that has other names too (hard links) is read: for a file that is only read and
    // replaced by rename, never written through, and whose content goes nowhere else.
    bool otherNames = false;
};

struct FileText {
    std::string text;
    bool cut = false; // `keepEnd`: the file was larger and `text` is its end
};

// Reads a file of the home folder or the resources without ever waiting on it or following a
// link at its name: opened non-blocking, a regular file of one name required unless
// `otherNames` (a hard link at the name of a file that is exported could give out a key file of
// the user), at most `maxBytes` read.
std::variant<FileText, ReadRefusal> readBoundedFile(const std::string& path, ReadBounds bounds);

} // namespace kestran
