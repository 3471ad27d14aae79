// The one reader and the one writer of files in the home folder and the resources.
#include "hostile_files.h"
#include "platform/paths/file_reader.h"
#include "platform/paths/file_writer.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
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
        {Planted::Kind::fifo, Kind::notRegularFile}, {Planted::Kind::device, Kind::notRegularFile},
        {Planted::Kind::link, Kind::notRegularFile}, {Planted::Kind::folder, Kind::notRegularFile},
        {Planted::Kind::oversized, Kind::tooLarge},  {Planted::Kind::foreign, Kind::notOwned},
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

} // namespace
