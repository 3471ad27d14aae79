#include "platform/defaults/user_defaults.h"

#include "base/json_util.h"
#include "base/made.h"
#include "platform/paths/file_reader.h"
#include "platform/paths/file_writer.h"
#include "platform/paths/user_folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <variant>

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
    using Refusal = ReadRefusal::Kind;
    std::optional<LoadProblem> problem;
    std::string text;
    // A second name (a backup's hard link) does no harm here: the file is only read, and each
    // write renames a new file into place, which never writes through the other name.
    auto read = readBoundedFile(*path_, {.maxBytes = kMaxFileBytes, .otherNames = true});
    if (auto* file = std::get_if<FileText>(&read)) {
        text = std::move(file->text);
    } else {
        const ReadRefusal refusal = std::get<ReadRefusal>(read);
        switch (refusal.kind) {
        case Refusal::missing:
            return;
        case Refusal::notRegularFile:
            problem = LoadProblem{LoadProblem::Kind::notRegularFile};
            break;
        case Refusal::tooLarge:
            problem = LoadProblem{LoadProblem::Kind::tooLarge};
            break;
        case Refusal::notOwned:
        case Refusal::unreadable:
            problem = LoadProblem{LoadProblem::Kind::unreadable, refusal.error};
            break;
        }
    }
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
    if (!jsonNestingWithin(text, kMaxNesting))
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

std::optional<std::string> UserDefaults::defaultPath()
{
    if (auto config = configHome())
        return *config + "/kestran/defaults.json";
    return std::nullopt;
}

UserDefaults& UserDefaults::standard()
{
    return Made<UserDefaults>::get();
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

// Gives 0, -1 when nothing may be written, or the errno of the failure.
int UserDefaults::save() const
{
    if (!path_ || !writable_)
        return -1;
    if (!makePrivateFolder(fs::path(*path_).parent_path().string()))
        return errno ? errno : EACCES;
    return writeFileAtomically(*path_, encode(values_), 0600);
}

} // namespace kestran
