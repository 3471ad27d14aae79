#include "app/l10n.h"
#include "app/log.h"
#include "base/number_text.h"
#include "manual_loop.h"
#include "platform/loop/qt_main_queue.h"
#include "platform/loop/serial_queue.h"
#include "temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestran;

namespace {

class LogTest : public ::testing::Test {
protected:
    TempDir dir;
    ManualLoop loop;
    ManualExecutor files;
    std::string path = dir.file("state/kestran/KESTRAN.log");
    Log log{path, loop, loop, files};

    void flush()
    {
        files.runAll();
        loop.runUntilIdle();
    }
};

TEST_F(LogTest, LineAppearsInMemoryOneTurnLater)
{
    log.add("первая");
    EXPECT_TRUE(log.lines.get().empty());
    loop.runOneTurn();
    ASSERT_EQ(log.lines.get().size(), 1u);
    EXPECT_EQ(log.lines.get()[0].substr(23), "  первая");
}

TEST_F(LogTest, FirstLineCreatesPrivateFolderAndFile)
{
    log.add("a");
    log.add("b");
    flush();
    const std::string content = dir.read("state/kestran/KESTRAN.log");
    const std::regex format(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  a\n)"
                            R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  b\n)");
    EXPECT_TRUE(std::regex_match(content, format)) << content;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.file("state/kestran").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(LogTest, AppendsAfterAnEarlierRunAndKeepsOnlyNewLinesInMemory)
{
    dir.write("state/kestran/KESTRAN.log", "old line\n");
    log.add("new");
    flush();
    const std::string content = dir.read("state/kestran/KESTRAN.log");
    EXPECT_EQ(content.substr(0, 9), "old line\n");
    EXPECT_EQ(content.substr(content.size() - 6), "  new\n");
    EXPECT_EQ(log.lines.get().size(), 1u);
}

TEST_F(LogTest, MemoryKeepsTheLast300Lines)
{
    for (const int count : {301, 1000}) {
        Log fresh(path, loop, loop, files);
        for (int i = 1; i <= count; ++i)
            fresh.add(std::to_string(i));
        loop.runUntilIdle();
        const auto& lines = fresh.lines.get();
        ASSERT_EQ(lines.size(), 300u);
        EXPECT_EQ(lines.front().substr(25), std::to_string(count - 299));
        EXPECT_EQ(lines.back().substr(25), std::to_string(count));
    }
}

TEST_F(LogTest, TrimmingTellsObserversTwice)
{
    int changes = 0;
    auto c = log.willChange.connect([&] { ++changes; });
    for (int i = 0; i < 300; ++i)
        log.add("x");
    loop.runUntilIdle();
    EXPECT_EQ(changes, 300);
    log.add("y");
    loop.runUntilIdle();
    EXPECT_EQ(changes, 302);
    c.disconnect();
}

TEST_F(LogTest, EmbeddedLineFeedAndEmptyTextAreWrittenUnchanged)
{
    log.add("one\ntwo");
    log.add("");
    flush();
    const std::string content = dir.read("state/kestran/KESTRAN.log");
    EXPECT_NE(content.find("  one\ntwo\n"), std::string::npos);
    EXPECT_EQ(content.substr(content.size() - 3), "  \n");
    ASSERT_EQ(log.lines.get().size(), 2u);
    EXPECT_EQ(log.lines.get()[0].substr(25), "one\ntwo");
    EXPECT_EQ(log.lines.get()[1].size(), 25u);
}

TEST(LogTimeStamp, FormatsLocalTimeWithMilliseconds)
{
    setenv("TZ", "UTC", 1);
    tzset();
    // 2026-12-14 14:38:18.052 UTC
    EXPECT_EQ(Log::timeStamp(1797259098.052), "2026-12-14 14:38:18.052");
    // Cut, not rounded: the line stays in its own second.
    EXPECT_EQ(Log::timeStamp(1797259098.9996), "2026-12-14 14:38:18.999");
    EXPECT_EQ(Log::timeStamp(1797259099.0), "2026-12-14 14:38:19.000");
    EXPECT_EQ(Log::timeStamp(1797259098.0009), "2026-12-14 14:38:18.000");
}

TEST_F(LogTest, ASymlinkAtTheLogsNameIsNotWrittenThrough)
{
    dir.write("victim", "precious\n");
    std::filesystem::create_directories(dir.file("state/kestran"));
    ASSERT_EQ(symlink(dir.file("victim").c_str(), path.c_str()), 0);
    log.add("a");
    flush();
    EXPECT_EQ(dir.read("victim"), "precious\n");
    EXPECT_EQ(log.lines.get().size(), 1u); // still in memory
}

TEST_F(LogTest, AHardLinkAtTheLogsNameIsNotWrittenThrough)
{
    dir.write("id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    std::filesystem::create_directories(dir.file("state/kestran"));
    ASSERT_EQ(link(dir.file("id_ed25519").c_str(), path.c_str()), 0);
    testing::internal::CaptureStderr();
    log.add("a");
    flush();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(dir.read("id_ed25519"), "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    EXPECT_EQ(log.lines.get().size(), 1u); // still in memory
}

// A file-size limit makes the system write short and then refuse, as a full disk does, once
// SIGXFSZ is ignored, as the program's main does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = saved_;
        tight.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &tight);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(LogTest, AFullDiskNeverGluesAFragmentToTheNextLineAndIsSaidOnce)
{
    // An earlier run that stopped in the middle of a line, on a home that was full.
    dir.write("state/kestran/KESTRAN.log", std::string(4000, 'x') + "\n2026-01-01 09:00");
    const auto size = std::filesystem::file_size(path);
    testing::internal::CaptureStderr();
    {
        FileSizeLimit full(size + 12);
        log.add("cut after its first bytes");
        log.add("refused");
        log.add("refused too");
        flush();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    log.add("room again");
    flush();

    std::vector<std::string> lines;
    std::istringstream content(dir.read("state/kestran/KESTRAN.log"));
    for (std::string line; std::getline(content, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "2026-01-01 09:00");
    EXPECT_EQ(lines[2].size(), 11u); // the line feed before it and 11 bytes of the cut line
    EXPECT_TRUE(std::regex_match(
        lines[3], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  room again)")))
        << lines[3];
    std::size_t times = 0;
    for (auto at = said.find(path); at != std::string::npos; at = said.find(path, at + 1))
        ++times;
    EXPECT_EQ(times, 1u) << said;
}

TEST_F(LogTest, AnExistingFolderAndFileOfOursBecomePrivate)
{
    dir.write("state/kestran/KESTRAN.log", "old\n");
    ASSERT_EQ(chmod(dir.file("state/kestran").c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    log.add("a");
    flush();
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.file("state/kestran").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(dir.read("state/kestran/KESTRAN.log").substr(0, 4), "old\n");
}

TEST_F(LogTest, ALogFileOfAnotherUserIsNotUsed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file away";
    dir.write("state/kestran/KESTRAN.log", "theirs\n");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    log.add("a");
    flush();
    EXPECT_EQ(dir.read("state/kestran/KESTRAN.log"), "theirs\n");
}

TEST(LogPath, NeverFallsBackToTmp)
{
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    unsetenv("HOME");
    unsetenv("XDG_STATE_HOME");
    const auto path = Log::defaultPath();
    if (path)
        EXPECT_EQ(path->rfind("/tmp", 0), std::string::npos) << *path;
    setenv("HOME", home.c_str(), 1);
}

TEST(LogPath, WithoutAFileLinesStayInMemory)
{
    ManualLoop loop;
    ManualExecutor files;
    Log log(std::nullopt, loop, loop, files);
    log.add("a");
    loop.runUntilIdle();
    EXPECT_EQ(files.pending(), 0u);
    EXPECT_EQ(log.lines.get().size(), 1u);
}

// The application runs with the user's locale (Qt sets it); numbers in lines keep a dot.
TEST(LogLocale, NumbersKeepADotUnderADecimalCommaLocale)
{
    const std::string before = setlocale(LC_ALL, nullptr);
    if (!setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5"); // the locale is really in force
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(Log::timeStamp(1797259098.052), "2026-12-14 14:38:18.052");
    EXPECT_EQ(L("%@ с", 2.5), "2.5 с");
    EXPECT_EQ(fixedText(12.34, 1), "12.3");
    EXPECT_EQ(fixedText(3.0, 1), "3.0");
    setlocale(LC_ALL, before.c_str());
}

// Any thread writes, also several at once, on the real main queue and file queue.
TEST(LogThreads, LinesOfSeveralThreadsKeepEachThreadsOrderInMemoryAndFile)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 60; // all of them fit into the 300 lines kept in memory
    TempDir dir;
    const std::string path = dir.file("kestran/KESTRAN.log");
    SystemClock clock;
    auto main = makeQtMainQueue(clock);
    SerialQueue files("kestran.log");
    Log log(path, clock, *main, files);

    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&log, t] {
            for (int i = 0; i < kEach; ++i)
                log.add(std::to_string(t) + " " + std::to_string(i));
        });
    for (auto& w : writers)
        w.join();
    QElapsedTimer waited;
    waited.start();
    while (log.lines.get().size() < std::size_t(kThreads * kEach) && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::promise<void> written;
    files.post([&] { written.set_value(); });
    written.get_future().wait();

    const auto check = [&](const std::vector<std::string>& lines) {
        ASSERT_EQ(lines.size(), std::size_t(kThreads * kEach));
        std::vector<int> next(kThreads, 0);
        for (const auto& line : lines) {
            std::istringstream fields(line.substr(25));
            int t = -1, i = -1;
            fields >> t >> i;
            ASSERT_TRUE(t >= 0 && t < kThreads) << line;
            EXPECT_EQ(i, next[t]++) << line;
        }
    };
    check(log.lines.get());
    std::vector<std::string> fileLines;
    std::istringstream content(dir.read("kestran/KESTRAN.log"));
    for (std::string line; std::getline(content, line);)
        fileLines.push_back(line);
    check(fileLines);
}

} // namespace
