#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestran {

// The converter's record of the model files it wrote: one line a file, its SHA-256 in hex, two
// blanks and its name, as `sha256sum --check` reads it. A model whose files were altered since
// (zeroed, scaled, shuffled, half written) no longer matches it. The record only says what the
// files should hold; the loader compares it with the very bytes it read, never with the files by
// name.
class ModelRecord {
public:
    // The record `record` of `dir` when it is one naming each of `files`; otherwise why not,
    // localised: no record (or not a regular file of at most 4 KiB), a record that is no such
    // list, or a file it leaves out.
    static std::variant<ModelRecord, std::string> read(const std::filesystem::path& dir,
                                                       const std::string& record,
                                                       const std::vector<std::string>& files);

    // None when `bytes` are the content the record holds for `file`; otherwise why not, localised.
    std::optional<std::string> mismatch(const std::string& file, const void* bytes,
                                        std::size_t size) const;

private:
    ModelRecord(std::string name, std::map<std::string, std::string> digests)
        : name_(std::move(name)), digests_(std::move(digests))
    {}

    std::string name_;
    std::map<std::string, std::string> digests_; // hex by file name
};

} // namespace kestran
