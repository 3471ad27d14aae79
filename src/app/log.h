#pragma once

#include "base/signal.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

class Clock;
class Executor;
class MainQueue;

// The application log: time-stamped lines appended to a file and kept, the last 300, in memory.
class Log {
public:
    static constexpr std::size_t kMemoryLines = 300;

    // Without a file path the lines are kept in memory only.
    Log(std::optional<std::string> filePath, Clock& clock, MainQueue& main, Executor& fileQueue);

    // The program's log, as its owner made it.
    static Log& shared();
    // Adds a line to the program's log from any thread and returns at once.
    static void write(const std::string& text);

    void add(const std::string& text);
    const std::optional<std::string>& fileURL() const { return path_; }

    // The log file of the user: $XDG_STATE_HOME/kestran/KESTRAN.log; none without a home folder.
    static std::optional<std::string> defaultPath();
    // "yyyy-MM-dd HH:mm:ss.SSS" in local time, milliseconds cut.
    static std::string timeStamp(double wallSeconds);

    Signal<> willChange;
    Published<std::vector<std::string>> lines{&willChange, {}};
    // The file has another name too (a hard link), so nothing is written to it until a write
    // finds it with one name again.
    Published<bool> fileHasOtherName{&willChange, false};

private:
    // The errno of the failed write, or 0.
    static int appendToFile(const std::string& path, const std::string& line,
                            std::atomic<bool>& failing);

    std::optional<std::string> path_;
    Clock& clock_;
    MainQueue& main_;
    Executor& fileQueue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The last write to the file failed, and that was said.
    std::shared_ptr<std::atomic<bool>> failing_ = std::make_shared<std::atomic<bool>>(false);
    // The last write found another name: what the file queue last told the main thread.
    std::shared_ptr<std::atomic<bool>> otherName_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace kestran
