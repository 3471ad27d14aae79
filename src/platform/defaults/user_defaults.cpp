#include "platform/defaults/user_defaults.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestran {

UserDefaults::UserDefaults(std::string path) : path_(std::move(path))
{
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return;
    std::stringstream content;
    content << in.rdbuf();
    auto parsed = Value::parse(content.str(), nullptr, false);
    if (parsed.is_object()) {
        values_ = std::move(parsed);
        return;
    }
    // Never overwrite what we could not read: move it aside and say so.
    std::error_code ec;
    fs::rename(path_, path_ + ".broken", ec);
    std::fprintf(stderr, "kestran: %s is not a settings file; kept as %s.broken\n", path_.c_str(),
                 path_.c_str());
}

std::string UserDefaults::defaultPath()
{
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        base = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = "/tmp";
    return base + "/kestran/defaults.json";
}

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults(defaultPath());
    return defaults;
}

std::optional<UserDefaults::Value> UserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end() || it->is_null())
        return std::nullopt;
    return *it;
}

bool textIsTrue(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
        ++i;
    if (i == text.size())
        return false;
    const char c = text[i];
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't')
        return true;
    if (c == '+' || c == '-')
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    return i < text.size() && text[i] >= '1' && text[i] <= '9';
}

bool UserDefaults::boolForKey(const std::string& key) const
{
    const auto v = objectForKey(key);
    if (!v)
        return false;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_number_integer())
        return v->get<std::int64_t>() != 0;
    if (v->is_number_unsigned())
        return v->get<std::uint64_t>() != 0;
    if (v->is_number_float())
        return v->get<double>() != 0.0;
    if (v->is_string())
        return textIsTrue(v->get<std::string>());
    return false;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const
{
    const auto v = objectForKey(key);
    if (!v)
        return std::nullopt;
    if (v->is_string())
        return v->get<std::string>();
    if (v->is_boolean())
        return std::string(v->get<bool>() ? "1" : "0");
    if (v->is_number())
        return v->dump();
    return std::nullopt;
}

std::optional<UserDefaults::Value::array_t> UserDefaults::arrayForKey(const std::string& key) const
{
    const auto v = objectForKey(key);
    if (!v || !v->is_array())
        return std::nullopt;
    return v->get<Value::array_t>();
}

void UserDefaults::setBool(const std::string& key, bool value) { store(key, value); }
void UserDefaults::setInteger(const std::string& key, std::int64_t value) { store(key, value); }
void UserDefaults::setDouble(const std::string& key, double value) { store(key, value); }
void UserDefaults::setObject(const std::string& key, Value value) { store(key, std::move(value)); }

void UserDefaults::removeObject(const std::string& key)
{
    std::lock_guard lock(mutex_);
    values_.erase(key);
    lastWriteOk_ = save();
}

bool UserDefaults::lastWriteSucceeded() const
{
    std::lock_guard lock(mutex_);
    return lastWriteOk_;
}

void UserDefaults::store(const std::string& key, Value value)
{
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    lastWriteOk_ = save();
}

// Temp file, fsync, rename: a crash leaves the old file or the new one, never half of either.
bool UserDefaults::save() const
{
    const fs::path target(path_);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    const std::string tmp = path_ + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    const std::string data = values_.dump(1, '\t');
    std::size_t done = 0;
    bool ok = true;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += std::size_t(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), path_.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace kestran
