#include "app/log.h"
#include "manual_loop.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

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
    EXPECT_EQ(Log::timeStamp(1797259098.9996), "2026-12-14 14:38:19.000");
}

} // namespace
