// The one reader and the one writer of files in the home folder and the resources.
#include "hostile_files.h"
#include "platform/paths/file_reader.h"
#include "platform/paths/file_writer.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestran;

namespace {

using Kind = ReadRefusal::Kind;

std::optional<Kind> refusalOf(const std::variant<FileText, ReadRefusal>& read)
{
    if (const auto* refusal = std::get_if<ReadRefusal>(&read))
        return refusal->kind;
    return std::nullopt;
}

constexpr std::size_t kBound = 1024;

TEST(FileReader, ReadsARegularFileWithinItsBound)
{
    TempDir dir;
    dir.write("f", "text");
    plantLargeFile(dir.file("full"), kBound);
    const auto read = readBoundedFile(dir.file("f"), {.maxBytes = kBound});
    ASSERT_FALSE(refusalOf(read));
    EXPECT_EQ(std::get<FileText>(read).text, "text");
    const auto full = readBoundedFile(dir.file("full"), {.maxBytes = kBound});
    ASSERT_FALSE(refusalOf(full));
    EXPECT_EQ(std::get<FileText>(full).text, std::string(kBound, '\0'));
    EXPECT_EQ(refusalOf(readBoundedFile(dir.file("missing"), {.maxBytes = kBound})), Kind::missing);
}

// Whatever else stands at the name is refused, and nothing waits on it.
TEST(FileReader, RefusesAnythingButARegularFileOfItsOwn)
{
    const std::pair<Planted::Kind, Kind> cases[] = {
        {Planted::Kind::fifo, Kind::notRegularFile},
        {Planted::Kind::device, Kind::notRegularFile},
        {Planted::Kind::link, Kind::notRegularFile},
        {Planted::Kind::folder, Kind::notRegularFile},
        {Planted::Kind::oversized, Kind::tooLarge},
        {Planted::Kind::foreign, Kind::notOwned},
        {Planted::Kind::hardLink, Kind::notRegularFile},
    };
    for (const auto& [kind, refusal] : cases) {
        TempDir dir;
        const std::string path = dir.file("f");
        Planted planted(kind, path, "text", kBound);
        if (!planted)
            continue; // needs root
        SCOPED_TRACE(planted.name());
        std::variant<FileText, ReadRefusal> read = FileText{};
        EXPECT_TRUE(planted.endsInTime(
            [&] { read = readBoundedFile(path, {.maxBytes = kBound, .ownFileOnly = true}); }));
        EXPECT_EQ(refusalOf(read), refusal);
    }
}

TEST(FileReader, OfALargerFileKeepsTheEndWhenAsked)
{
    TempDir dir;
    plantLargeFile(dir.file("log"), 100, "the last line\n");
    const auto read = readBoundedFile(dir.file("log"), {.maxBytes = 20, .keepEnd = true});
    ASSERT_FALSE(refusalOf(read));
    EXPECT_EQ(std::get<FileText>(read).text, std::string(6, '\0') + "the last line\n");
    EXPECT_TRUE(std::get<FileText>(read).cut);

    dir.write("short", "whole");
    const auto whole = readBoundedFile(dir.file("short"), {.maxBytes = 20, .keepEnd = true});
    EXPECT_EQ(std::get<FileText>(whole).text, "whole");
    EXPECT_FALSE(std::get<FileText>(whole).cut);
}

TEST(FileReader, AFileOfAnotherUserIsReadWhereOwnershipDoesNotMatter)
{
    TempDir dir;
    Planted planted(Planted::Kind::foreign, dir.file("l10n-de.json"), "{}", kBound);
    if (!planted)
        GTEST_SKIP() << "only root can give a file away";
    EXPECT_FALSE(refusalOf(readBoundedFile(dir.file("l10n-de.json"), {.maxBytes = kBound})));
}

TEST(FileWriter, WritesWholeWithTheModeAndLeavesNothingBehind)
{
    TempDir dir;
    const std::string path = dir.file("entry.desktop");
    const mode_t umask = ::umask(077);
    ASSERT_EQ(writeFileAtomically(path, "first", 0755), 0);
    ASSERT_EQ(writeFileAtomically(path, "second", 0644), 0);
    ::umask(umask);
    EXPECT_EQ(dir.read("entry.desktop"), "second");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "the caller's mode, whatever the umask";

    // A name that is taken stays as it is when the caller keeps it.
    EXPECT_EQ(writeFileAtomically(path, "third", 0644, ExistingFile::keep), EEXIST);
    EXPECT_EQ(dir.read("entry.desktop"), "second");
    EXPECT_EQ(writeFileAtomically(dir.file("missing/entry"), "x", 0644), ENOENT);

    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file left";
}

// What killed writes left goes; what only looks alike, or belongs to a running write, stays.
TEST(FileWriter, StaleTemporariesOfATargetAreRemoved)
{
    TempDir dir;
    const std::string path = dir.file("defaults.json");
    dir.write("defaults.json", "{}");
    for (const char* stale : {".defaults.json.tmp-0123456789ab", ".defaults.json.tmp-ffffffffffff"})
        dir.write(stale, "{\"half");
    const char* kept[] = {
        ".defaults.json.tmp-0123456789a",   // too short
        ".defaults.json.tmp-0123456789abc", // too long
        ".defaults.json.tmp-0123456789AB",  // not the writer's digits
        ".other.json.tmp-0123456789ab",     // another target's
        "defaults.json.tmp-0123456789ab",   // not hidden
    };
    for (const char* name : kept)
        dir.write(name, "x");
    dir.write("victim", "precious");
    ASSERT_EQ(
        ::symlink(dir.file("victim").c_str(), dir.file(".defaults.json.tmp-aaaaaaaaaaaa").c_str()),
        0);
    ASSERT_EQ(::mkdir(dir.file(".defaults.json.tmp-bbbbbbbbbbbb").c_str(), 0700), 0);
    // A write still running holds its temporary locked.
    dir.write(".defaults.json.tmp-cccccccccccc", "{\"runn");
    const int running =
        ::open(dir.file(".defaults.json.tmp-cccccccccccc").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(running, 0);
    ASSERT_EQ(::flock(running, LOCK_EX), 0);

    EXPECT_EQ(removeStaleTemporaries(path), 2);
    ::close(running);
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        left.insert(e.path().filename().string());
    std::set<std::string> expected(std::begin(kept), std::end(kept));
    expected.insert({"defaults.json", "victim", ".defaults.json.tmp-aaaaaaaaaaaa",
                     ".defaults.json.tmp-bbbbbbbbbbbb", ".defaults.json.tmp-cccccccccccc"});
    EXPECT_EQ(left, expected);
    EXPECT_EQ(dir.read("victim"), "precious");

    // Its write ended, the next start clears it too; writing still works beside the sweep.
    EXPECT_EQ(removeStaleTemporaries(path), 1);
    EXPECT_EQ(writeFileAtomically(path, "{\"a\":1}", 0600), 0);
    EXPECT_EQ(dir.read("defaults.json"), "{\"a\":1}");
}

// A folder that is a symbolic link (or not the user's) is refused as the settings refuse it:
// nothing is deleted where it leads.
TEST(FileWriter, StaleTemporariesAreLeftInAFolderThatIsALink)
{
    TempDir dir;
    dir.write("elsewhere/.defaults.json.tmp-0123456789ab", "someone's file");
    ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("kestran").c_str()), 0);
    EXPECT_EQ(removeStaleTemporaries(dir.file("kestran/defaults.json")), 0);
    EXPECT_EQ(dir.read("elsewhere/.defaults.json.tmp-0123456789ab"), "someone's file");
    // The folder itself is swept.
    EXPECT_EQ(removeStaleTemporaries(dir.file("elsewhere/defaults.json")), 1);
}

TEST(FileWriter, AppendedLinesGoOnlyIntoAPrivateFileOfOneName)
{
    TempDir dir;
    const std::string path = dir.file("KESTRAN.log");
    EXPECT_EQ(appendLine(path, "one"), 0);
    dir.write("KESTRAN.log", dir.read("KESTRAN.log") + "fragm"); // a short write's end
    EXPECT_EQ(appendLine(path, "two"), 0);
    EXPECT_EQ(dir.read("KESTRAN.log"), "one\nfragm\ntwo\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::pair<Planted::Kind, int> refused[] = {
        {Planted::Kind::link, ELOOP},    {Planted::Kind::hardLink, EMLINK},
        {Planted::Kind::folder, EISDIR}, {Planted::Kind::fifo, EINVAL},
        {Planted::Kind::foreign, EPERM},
    };
    for (const auto& [kind, error] : refused) {
        TempDir other;
        const std::string at = other.file("KESTRAN.log");
        Planted planted(kind, at, "key\n", 0);
        if (!planted)
            continue; // needs root
        SCOPED_TRACE(planted.name());
        EXPECT_TRUE(planted.endsInTime([&] { EXPECT_EQ(appendLine(at, "line"), error); }));
        if (kind == Planted::Kind::link || kind == Planted::Kind::hardLink)
            EXPECT_EQ(other.read("KESTRAN.log.elsewhere"), "key\n");
    }
}

} // namespace
