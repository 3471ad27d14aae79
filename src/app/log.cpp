#include "app/log.h"

#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/serial_queue.h"
#include "platform/paths/file_writer.h"
#include "platform/paths/user_folders.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestran {

Log::Log(std::optional<std::string> filePath, Clock& clock, MainQueue& main, Executor& fileQueue)
    : path_(std::move(filePath)), clock_(clock), main_(main), fileQueue_(fileQueue)
{}

namespace {

std::atomic<Log*> replacement{nullptr};

} // namespace

Log& Log::shared()
{
    if (Log* r = replacement.load())
        return *r;
    static SerialQueue queue("kestran.log");
    static Log log(defaultPath(), Clock::system(), MainQueue::shared(), queue);
    return log;
}

void Log::install(Log* log)
{
    replacement.store(log);
}

void Log::write(const std::string& text)
{
    shared().add(text);
}

std::optional<std::string> Log::defaultPath()
{
    if (auto state = stateHome())
        return *state + "/kestran/KESTRAN.log";
    return std::nullopt;
}

std::string Log::timeStamp(double wallSeconds)
{
    // Milliseconds are cut, never rounded up into the next second; the micro-second allowance
    // absorbs the binary error of a time such as 18.052.
    const long long totalMs = (long long)std::floor(wallSeconds * 1000.0 + 1e-3);
    long long whole = totalMs / 1000;
    int millis = int(totalMs % 1000);
    if (millis < 0) {
        millis += 1000;
        whole -= 1;
    }
    const time_t t = time_t(whole);
    tm local{};
    localtime_r(&t, &local);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  millis);
    return buf;
}

void Log::add(const std::string& text)
{
    std::string line = timeStamp(clock_.wall()) + "  " + text;
    if (path_)
        fileQueue_.post([path = *path_, line] { appendToFile(path, line); });
    std::weak_ptr<bool> alive = alive_;
    main_.post([this, alive, line = std::move(line)] {
        if (alive.expired())
            return;
        auto next = lines.get();
        next.push_back(line);
        lines = next;
        if (next.size() > kMemoryLines) {
            next.erase(next.begin(), next.end() - kMemoryLines);
            lines = std::move(next);
        }
    });
}

// One open, append and close per line. The folder and file are made private when they are
// ours; a symlink at the file's name, a file of someone else or anything but a regular file is
// never written to.
void Log::appendToFile(const std::string& path, const std::string& line)
{
    if (!makePrivateFolder(path.substr(0, path.find_last_of('/'))))
        return;
    const int fd = ::open(
        path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        ((st.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0)) {
        ::close(fd);
        return;
    }
    writeAll(fd, line + "\n");
    ::close(fd);
}

} // namespace kestran
