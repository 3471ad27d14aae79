#include "app/log.h"

#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/serial_queue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kestran {

Log::Log(std::string filePath, Clock& clock, MainQueue& main, Executor& fileQueue)
    : path_(std::move(filePath)), clock_(clock), main_(main), fileQueue_(fileQueue)
{
}

Log& Log::shared()
{
    static SerialQueue queue("kestran.log");
    static Log log(defaultPath(), Clock::system(), MainQueue::shared(), queue);
    return log;
}

void Log::write(const std::string& text) { shared().add(text); }

std::string Log::defaultPath()
{
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        base = state;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/state";
    else
        base = "/tmp";
    return base + "/kestran/KESTRAN.log";
}

std::string Log::timeStamp(double wallSeconds)
{
    double whole = std::floor(wallSeconds);
    int millis = int(std::lround((wallSeconds - whole) * 1000.0));
    if (millis >= 1000) {
        whole += 1;
        millis -= 1000;
    }
    const time_t t = time_t(whole);
    tm local{};
    localtime_r(&t, &local);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  millis);
    return buf;
}

void Log::add(const std::string& text)
{
    std::string line = timeStamp(clock_.wall()) + "  " + text;
    fileQueue_.post([path = path_, line] { appendToFile(path, line); });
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

// One open, append and close per line; the folder and file are made private on first use.
void Log::appendToFile(const std::string& path, const std::string& line)
{
    std::error_code ec;
    const auto dir = std::filesystem::path(path).parent_path();
    if (!std::filesystem::is_directory(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        ::chmod(dir.c_str(), 0700);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string data = line + "\n";
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    ::close(fd);
}

} // namespace kestran
