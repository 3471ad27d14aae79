#include "app/log.h"

#include "app/l10n.h"
#include "base/made.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/paths/file_writer.h"
#include "platform/paths/user_folders.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace kestran {

Log::Log(std::optional<std::string> filePath, Clock& clock, MainQueue& main, Executor& fileQueue)
    : path_(std::move(filePath)), clock_(clock), main_(main), fileQueue_(fileQueue)
{}

Log& Log::shared()
{
    return Made<Log>::get();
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
    std::weak_ptr<bool> alive = alive_;
    if (path_)
        fileQueue_.post([this, alive, &main = main_, path = *path_, line, failing = failing_,
                         otherName = otherName_] {
            const bool linked = appendToFile(path, line, *failing) == EMLINK;
            if (otherName->exchange(linked) == linked)
                return;
            main.post([this, alive, linked] {
                if (!alive.expired())
                    fileHasOtherName = linked;
            });
        });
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
// ours; a link at the file's name (symbolic or hard), a file of someone else or anything but a
// regular file is never written to. A failure is said once on standard error, as the log itself
// cannot say it, and again only after a write went through; a second name also in the log tab.
int Log::appendToFile(const std::string& path, const std::string& line, std::atomic<bool>& failing)
{
    const std::string folder = path.substr(0, path.find_last_of('/'));
    const int error = makePrivateFolder(folder) ? appendLine(path, line) : EACCES;
    if (error == 0) {
        failing = false;
        return 0;
    }
    if (!failing.exchange(true))
        std::fprintf(
            stderr, "%s\n",
            L("Журнал не записан в %@: %@", path, std::string(std::strerror(error))).c_str());
    return error;
}

} // namespace kestran
