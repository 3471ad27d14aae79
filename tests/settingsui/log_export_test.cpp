#include "app/log.h"
#include "hostile_files.h"
#include "settingsui/log_export.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

using namespace kestran;

namespace {

const double kNow = 1.8e9;

TEST(LogExport, HourLimitsKeepStampedLinesFromTheCutOffOn)
{
    const std::string recent = Log::timeStamp(kNow - (2 * 3600 + 59 * 60)) + "  recent";
    const std::string old = Log::timeStamp(kNow - (3 * 3600 + 60)) + "  old";
    const std::string future = Log::timeStamp(kNow + 7200) + "  future";
    const std::string source = old + "\n" + recent + "\n\ncontinued text\n" + future + "\n";

    EXPECT_EQ(LogExport::keptLines(source, 3, kNow), (std::vector<std::string>{recent, future}));
    EXPECT_EQ(LogExport::keptLines(source, 24, kNow),
              (std::vector<std::string>{old, recent, future}));
    EXPECT_EQ(LogExport::keptLines(source, std::nullopt, kNow),
              (std::vector<std::string>{old, recent, "continued text", future}));
}

TEST(LogExport, OnlyAWholeTimeStampCounts)
{
    for (const char* line :
         {"2026-12-15 10:00", "2026-13-01 10:00:00  x", "2026-02-31 10:00:00",
          "2026/12/15 10:00:00  x", " 2026-12-15 10:00:00", "abcd-12-15 10:00:00"})
        EXPECT_EQ(LogExport::lineTime(line), std::nullopt) << line;
    EXPECT_EQ(LogExport::lineTime(Log::timeStamp(kNow)), kNow);
}

TEST(LogExport, TextIsTheHeaderTwoNewlinesAndTheLines)
{
    EXPECT_EQ(LogExport::text("H", {}), "H\n\n");
    EXPECT_EQ(LogExport::text("H", {"a", "b"}), "H\n\na\nb");
}

TEST(LogExport, SourceIsTheFileElseTheLinesInMemory)
{
    TempDir dir;
    const std::vector<std::string> memory{"m1", "m2"};
    dir.write("log", "f1\nf2\n");
    EXPECT_EQ(LogExport::source(dir.file("log"), memory), "f1\nf2\n");
    EXPECT_EQ(LogExport::source(dir.file("missing"), memory), "m1\nm2");
    for (const char* broken :
         {"ok \xff\n", "cut \xd0", "surrogate \xed\xa0\x80", "long \xc0\xaf"}) {
        dir.write("log", broken);
        EXPECT_EQ(LogExport::source(dir.file("log"), memory), "m1\nm2") << broken;
    }
    dir.write("log", "ёж 🦔\n");
    EXPECT_EQ(LogExport::source(dir.file("log"), memory), "ёж 🦔\n");
}

// Only a regular file of this user at the log's name is exported: what else stands there goes
// neither to the clipboard nor waits; the lines in memory stand in.
TEST(LogExport, AnythingButOurOwnLogFileGivesTheLinesInMemory)
{
    for (const auto kind :
         {Planted::Kind::fifo, Planted::Kind::device, Planted::Kind::link, Planted::Kind::folder,
          Planted::Kind::foreign, Planted::Kind::hardLink}) {
        TempDir dir;
        const std::string path = dir.file("KESTRAN.log");
        Planted planted(kind, path, "-----BEGIN OPENSSH PRIVATE KEY-----\n", 0);
        if (!planted)
            continue; // needs root
        SCOPED_TRACE(planted.name());
        std::string source;
        EXPECT_TRUE(planted.endsInTime([&] { source = LogExport::source(path, {"m1", "m2"}); }));
        EXPECT_EQ(source, "m1\nm2");
    }
}

// A log that grew past the bound gives the whole lines of its end, the most recent ones.
TEST(LogExport, OfAHugeLogTheRecentEndIsRead)
{
    TempDir dir;
    const std::string path = dir.file("KESTRAN.log");
    const std::string end = "a line cut in two\n" + Log::timeStamp(kNow) + "  the last line\n";
    plantLargeFile(path, LogExport::kFileReadLimit, end);
    const std::string source = LogExport::source(path, {"m1"});
    EXPECT_EQ(source, Log::timeStamp(kNow) + "  the last line\n");
}

} // namespace
