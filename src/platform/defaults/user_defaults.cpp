#include "platform/defaults/user_defaults.h"

#include "platform/paths/user_folders.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestran {

UserDefaults::UserDefaults(std::optional<std::string> path, Access access)
    : path_(std::move(path)), readOnly_(access == Access::readOnly), writable_(!readOnly_)
{
    load();
}

void UserDefaults::load()
{
    if (!path_)
        return;
    switch (folderState(fs::path(*path_).parent_path().string())) {
    case FolderState::missing:
        return; // the first launch
    case FolderState::foreign:
        // Someone else could have put anything there: neither read nor write.
        writable_ = false;
        loadProblem_ = LoadProblem{LoadProblem::Kind::foreignFolder};
        return;
    case FolderState::ours:
        break;
    }
    // Non-blocking, so that a FIFO planted at the name cannot hold the start-up.
    const int fd = ::open(path_->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            keepAside({LoadProblem::Kind::unreadable, errno});
        return;
    }
    std::optional<LoadProblem> problem;
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        problem = LoadProblem{LoadProblem::Kind::unreadable, errno};
    } else if (!S_ISREG(st.st_mode)) {
        problem = LoadProblem{LoadProblem::Kind::notRegularFile};
    } else if (std::uint64_t(st.st_size) > kMaxFileBytes) {
        problem = LoadProblem{LoadProblem::Kind::tooLarge};
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                problem = LoadProblem{LoadProblem::Kind::unreadable, errno};
                break;
            }
            if (n == 0)
                break;
            text.append(buffer, std::size_t(n));
            if (text.size() > kMaxFileBytes) {
                problem = LoadProblem{LoadProblem::Kind::tooLarge};
                break;
            }
        }
    }
    ::close(fd);
    if (!problem) {
        const auto kind = decode(text, values_);
        if (!kind)
            return;
        problem = LoadProblem{*kind};
    }
    keepAside(*problem);
}

std::optional<UserDefaults::LoadProblem::Kind> UserDefaults::decode(std::string_view text,
                                                                    Value& values)
{
    if (text.size() > kMaxFileBytes)
        return LoadProblem::Kind::tooLarge;
    if (!nestingWithin(text, kMaxNesting))
        return LoadProblem::Kind::tooDeep;
    auto parsed = Value::parse(text, nullptr, false);
    if (!parsed.is_object())
        return LoadProblem::Kind::notJsonObject;
    values = std::move(parsed);
    return std::nullopt;
}

std::string UserDefaults::encode(const Value& values)
{
    // Compact: an indented dump grows with the square of the nesting depth.
    return values.dump(-1, ' ', false, Value::error_handler_t::replace);
}

// The file moves to a name that is free; when it cannot move, it stays and is never written over.
void UserDefaults::keepAside(LoadProblem problem)
{
    if (readOnly_)
        return;
    constexpr int kNames = 100;
    for (int n = 1; n <= kNames && problem.renameError == 0; ++n) {
        const std::string aside = *path_ + ".broken" + (n == 1 ? "" : "-" + std::to_string(n));
        int rc = ::renameat2(AT_FDCWD, path_->c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL) {
            // A file system without the no-replace rename: a hard link also refuses a taken name.
            rc = ::link(path_->c_str(), aside.c_str());
            if (rc == 0 && ::unlink(path_->c_str()) != 0) {
                const int error = errno;
                ::unlink(aside.c_str());
                errno = error;
                rc = -1;
            }
        }
        if (rc == 0) {
            problem.keptAs = aside;
            loadProblem_ = problem;
            return;
        }
        if (errno != EEXIST)
            problem.renameError = errno;
    }
    if (problem.renameError == 0)
        problem.renameError = EEXIST;
    writable_ = false;
    loadProblem_ = problem;
}

bool UserDefaults::nestingWithin(std::string_view json, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::optional<std::string> UserDefaults::defaultPath()
{
    if (auto config = configHome())
        return *config + "/kestran/defaults.json";
    return std::nullopt;
}

namespace {

std::atomic<UserDefaults*> replacement{nullptr};

} // namespace

UserDefaults& UserDefaults::standard()
{
    if (UserDefaults* r = replacement.load())
        return *r;
    static UserDefaults defaults(defaultPath());
    return defaults;
}

void UserDefaults::install(UserDefaults* store)
{
    replacement.store(store);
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

void UserDefaults::setBool(const std::string& key, bool value)
{
    store(key, value);
}
void UserDefaults::setInteger(const std::string& key, std::int64_t value)
{
    store(key, value);
}
void UserDefaults::setDouble(const std::string& key, double value)
{
    store(key, value);
}
void UserDefaults::setObject(const std::string& key, Value value)
{
    store(key, std::move(value));
}

void UserDefaults::removeObject(const std::string& key)
{
    std::function<void()> report;
    {
        std::lock_guard lock(mutex_);
        values_.erase(key);
        report = recordWrite(save());
    }
    if (report)
        report();
}

bool UserDefaults::lastWriteSucceeded() const
{
    std::lock_guard lock(mutex_);
    return lastWriteOk_;
}

std::optional<int> UserDefaults::firstWriteError() const
{
    std::lock_guard lock(mutex_);
    return firstWriteError_;
}

void UserDefaults::store(const std::string& key, Value value)
{
    std::function<void()> report;
    {
        std::lock_guard lock(mutex_);
        values_[key] = std::move(value);
        report = recordWrite(save());
    }
    if (report)
        report();
}

std::function<void()> UserDefaults::recordWrite(int error)
{
    lastWriteOk_ = error == 0;
    if (error <= 0 || firstWriteError_)
        return nullptr;
    firstWriteError_ = error;
    if (!writeFailureReport_)
        return nullptr;
    return [report = writeFailureReport_, error] { report(error); };
}

void UserDefaults::onFirstWriteFailure(std::function<void(int error)> report)
{
    std::optional<int> already;
    {
        std::lock_guard lock(mutex_);
        writeFailureReport_ = report;
        already = firstWriteError_;
    }
    if (already && report)
        report(*already);
}

namespace {

bool writeAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// A fresh file under an unguessable name beside the target; a name that exists, also as a
// symlink, is never opened.
int createTemporary(const std::string& target, std::string& name)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = target + ".tmp-";
        for (int i = 0; i < 12; ++i)
            name += kDigits[random() % 16];
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

// Temp file, fsync, rename: a crash leaves the old file or the new one, never half of either.
// Gives 0, -1 when nothing may be written, or the errno of the failure.
int UserDefaults::save() const
{
    if (!path_ || !writable_)
        return -1;
    if (!makePrivateFolder(fs::path(*path_).parent_path().string()))
        return errno ? errno : EACCES;
    std::string tmp;
    const int fd = createTemporary(*path_, tmp);
    if (fd < 0)
        return errno;
    const std::string data = encode(values_);
    int error = 0;
    if (::fchmod(fd, 0600) != 0 || !writeAll(fd, data) || ::fsync(fd) != 0)
        error = errno ? errno : EIO;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(tmp.c_str(), path_->c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(tmp.c_str());
    return error;
}

} // namespace kestran
