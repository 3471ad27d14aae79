#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

// The converter's record of the model files it wrote: one line a file, its SHA-256 in hex, two
// blanks and its name, as `sha256sum --check` reads it. A model whose files were altered since
// (zeroed, scaled, shuffled, half written) no longer matches it.
//
// None when each of `files` in `dir` matches the record `record` beside it; otherwise why not,
// localised: no record, a record that is no such list (at most 4 KiB), a file it leaves out or
// one whose content differs.
std::optional<std::string> modelRecordMismatch(const std::filesystem::path& dir,
                                               const std::string& record,
                                               const std::vector<std::string>& files);

} // namespace kestran
