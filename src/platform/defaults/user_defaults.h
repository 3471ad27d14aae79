#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace kestran {

// The user's typed defaults (bool, integer, real, text, list, dictionary), kept in one JSON file
// that is rewritten atomically on every write. The readers convert as the settings expect.
class UserDefaults {
public:
    using Value = nlohmann::json;

    // Loads `path`; a file that does not parse is kept aside as "<path>.broken" and the store
    // starts empty.
    explicit UserDefaults(std::string path);

    // $XDG_CONFIG_HOME/kestran/defaults.json.
    static UserDefaults& standard();
    static std::string defaultPath();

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

    const std::string& path() const { return path_; }
    // False when the last write could not reach the disk.
    bool lastWriteSucceeded() const;

private:
    void store(const std::string& key, Value value);
    bool save() const;

    std::string path_;
    mutable std::mutex mutex_;
    Value values_ = Value::object();
    bool lastWriteOk_ = true;
};

// NSString-style truth of a text: leading blanks skipped, then Y/y/T/t, or a number whose first
// non-zero digit is 1-9.
bool textIsTrue(const std::string& text);

} // namespace kestran
