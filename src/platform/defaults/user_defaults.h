#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestran {

// The user's typed defaults (bool, integer, real, text, list, dictionary), kept in one JSON file
// that is rewritten atomically on every write. The readers convert as the settings expect.
class UserDefaults {
public:
    using Value = nlohmann::json;

    // Only a regular file up to this size is read.
    static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;
    // Deeper nesting is no settings file of ours.
    static constexpr int kMaxNesting = 64;

    // Why an existing file was not read, and what became of it.
    struct LoadProblem {
        enum class Kind {
            unreadable,
            notRegularFile,
            tooLarge,
            notJsonObject,
            tooDeep,
            foreignFolder
        };
        Kind kind;
        int error = 0;                     // errno of `unreadable`
        std::optional<std::string> keptAs; // where the file now is; none: left where it was
        int renameError = 0;               // errno of the failed rename
    };

    enum class Access {
        readWrite,
        // Reads the file and never changes it: writes stay in memory, and a file that cannot be
        // read is left where it is while the store starts empty.
        readOnly,
    };

    // Loads `path`; with none the store lives in memory only. A file that exists but cannot be
    // read or parsed is never overwritten: it is renamed to the first free "<path>.broken",
    // "<path>.broken-2", ... and the store starts empty; when that rename fails the file stays
    // where it is and nothing is ever written to `path`. A read-only store never writes, and
    // leaves a file it cannot read where it is.
    explicit UserDefaults(std::optional<std::string> path, Access access = Access::readWrite);

    // The program's store, as its owner made it.
    static UserDefaults& standard();
    // $XDG_CONFIG_HOME/kestran/defaults.json; none without a home folder.
    static std::optional<std::string> defaultPath();

    std::optional<Value> objectForKey(const std::string& key) const;
    // A non-zero number, or a text read as true ("YES", "true", "1" ...); anything else is off.
    bool boolForKey(const std::string& key) const;
    // A text, or a number as its text.
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<Value::array_t> arrayForKey(const std::string& key) const;

    void setBool(const std::string& key, bool value);
    void setInteger(const std::string& key, std::int64_t value);
    void setDouble(const std::string& key, double value);
    void setObject(const std::string& key, Value value);
    void removeObject(const std::string& key);

    const std::optional<std::string>& path() const { return path_; }
    const std::optional<LoadProblem>& loadProblem() const { return loadProblem_; }
    // False when the last write could not reach the disk (or writing is off).
    bool lastWriteSucceeded() const;
    // errno of the first write that failed; values stay in memory for the rest of the run.
    std::optional<int> firstWriteError() const;
    // `report` learns of the first failed write once, with its errno (at once when it happened
    // already).
    void onFirstWriteFailure(std::function<void(int error)> report);

    // The file's text as the store's values: a JSON object within the size and nesting limits;
    // else the kind of problem, and `values` is left as it was.
    static std::optional<LoadProblem::Kind> decode(std::string_view text, Value& values);
    // The file's text for `values`: compact JSON, invalid UTF-8 replaced.
    static std::string encode(const Value& values);

private:
    void load();
    void keepAside(LoadProblem problem);
    void store(const std::string& key, Value value);
    // Called with the mutex held; gives the report to make once the mutex is released.
    std::function<void()> recordWrite(int error);
    int save() const;

    std::optional<std::string> path_;
    mutable std::mutex mutex_;
    Value values_ = Value::object();
    std::optional<LoadProblem> loadProblem_;
    bool readOnly_;
    bool writable_;
    bool lastWriteOk_ = true;
    std::optional<int> firstWriteError_;
    std::function<void(int)> writeFailureReport_;
};

// NSString-style truth of a text: leading blanks skipped, then Y/y/T/t, or a number whose first
// non-zero digit is 1-9.
bool textIsTrue(const std::string& text);

} // namespace kestran
