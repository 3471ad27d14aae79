#include "base/json_util.h"
#include "platform/defaults/user_defaults.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestran;
using Json = UserDefaults::Value;

namespace {

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

TEST(UserDefaults, BoolForKeyReadsNumbersAndTexts)
{
    TempDir dir;
    dir.write("d.json", Json{{"t1", "YES"},
                             {"t2", "1"},
                             {"t3", "true"},
                             {"t4", " 0002"},
                             {"f1", "no"},
                             {"f2", "0"},
                             {"f3", ""},
                             {"f4", "abc"},
                             {"n1", 2},
                             {"n2", 0},
                             {"n3", 0.25},
                             {"b", true},
                             {"a", Json::array()}}
                            .dump());
    UserDefaults d(dir.file("d.json"));
    for (const char* key : {"t1", "t2", "t3", "t4", "n1", "n3", "b"})
        EXPECT_TRUE(d.boolForKey(key)) << key;
    for (const char* key : {"f1", "f2", "f3", "f4", "n2", "a", "missing"})
        EXPECT_FALSE(d.boolForKey(key)) << key;
}

TEST(UserDefaults, StringAndArrayReaders)
{
    TempDir dir;
    dir.write("d.json", Json{{"s", "near"}, {"i", 5}, {"r", 2.5}, {"a", {1, 2}}}.dump());
    UserDefaults d(dir.file("d.json"));
    EXPECT_EQ(d.stringForKey("s"), "near");
    EXPECT_EQ(d.stringForKey("i"), "5");
    EXPECT_EQ(d.stringForKey("r"), "2.5");
    EXPECT_EQ(d.stringForKey("a"), std::nullopt);
    EXPECT_EQ(d.arrayForKey("a")->size(), 2u);
    EXPECT_EQ(d.arrayForKey("s"), std::nullopt);
}

TEST(UserDefaults, WritesKeepTypesAndArePrivateAndAtomic)
{
    TempDir dir;
    const std::string path = dir.file("sub/defaults.json");
    {
        UserDefaults d(path);
        d.setInteger("i", 7);
        d.setDouble("r", 10.0);
        d.setBool("b", true);
        d.setObject("list", Json{0.1, 0.2});
        d.setObject("gone", "x");
        d.removeObject("gone");
        EXPECT_TRUE(d.lastWriteSucceeded());
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    UserDefaults again(path);
    EXPECT_TRUE(again.objectForKey("i")->is_number_integer());
    EXPECT_TRUE(again.objectForKey("r")->is_number_float());
    EXPECT_EQ(again.objectForKey("r")->get<double>(), 10.0);
    EXPECT_TRUE(again.objectForKey("b")->is_boolean());
    EXPECT_EQ(again.objectForKey("gone"), std::nullopt);
}

TEST(UserDefaults, UnreadableFileIsKeptAsideNotOverwritten)
{
    TempDir dir;
    dir.write("defaults.json", "{ not json");
    UserDefaults d(dir.file("defaults.json"));
    EXPECT_EQ(d.objectForKey("x"), std::nullopt);
    EXPECT_EQ(dir.read("defaults.json.broken"), "{ not json");
    d.setBool("x", true);
    EXPECT_EQ(dir.read("defaults.json.broken"), "{ not json");
}

TEST(UserDefaults, FailedWriteIsReported)
{
    TempDir dir;
    dir.write("blocker", "a file where the folder should be");
    UserDefaults d(dir.file("blocker/defaults.json"));
    d.setBool("x", true);
    EXPECT_FALSE(d.lastWriteSucceeded());
    EXPECT_TRUE(d.boolForKey("x")); // the value stays in memory
}

using Kind = UserDefaults::LoadProblem::Kind;

std::string nested(int depth)
{
    return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// Every file that cannot be read moves aside under a free name, whole, and is never written over.
TEST(UserDefaults, FilesThatCannotBeReadAreKeptAsideUnderAFreeName)
{
    const struct {
        const char* name;
        std::function<void(const std::string& path)> plant;
        Kind kind;
    } cases[] = {
        {"not json", [](const std::string& p) { writeFile(p, "{ not json"); }, Kind::notJsonObject},
        {"an array", [](const std::string& p) { writeFile(p, "[1,2]"); }, Kind::notJsonObject},
        {"too deep", [](const std::string& p) { writeFile(p, nested(65)); }, Kind::tooDeep},
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         Kind::notRegularFile},
        {"folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); },
         Kind::notRegularFile},
        {"link",
         [](const std::string& p) {
             writeFile(p + ".elsewhere", R"({"a":1})");
             ASSERT_EQ(::symlink((p + ".elsewhere").c_str(), p.c_str()), 0);
         },
         Kind::notRegularFile},
        {"huge",
         [](const std::string& p) {
             const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT, 0600);
             ASSERT_EQ(::ftruncate(fd, off_t(UserDefaults::kMaxFileBytes) + 1), 0);
             ::close(fd);
         },
         Kind::tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("defaults.json");
        dir.write("defaults.json.broken", "an earlier broken file");
        c.plant(path);
        struct stat planted {};
        ASSERT_EQ(::lstat(path.c_str(), &planted), 0);

        UserDefaults d(path);
        ASSERT_TRUE(d.loadProblem());
        EXPECT_EQ(d.loadProblem()->kind, c.kind);
        EXPECT_EQ(d.loadProblem()->keptAs, path + ".broken-2");
        EXPECT_EQ(d.objectForKey("a"), std::nullopt);
        struct stat aside {};
        ASSERT_EQ(::lstat((path + ".broken-2").c_str(), &aside), 0);
        EXPECT_EQ(aside.st_ino, planted.st_ino);
        EXPECT_EQ(dir.read("defaults.json.broken"), "an earlier broken file");

        d.setBool("x", true);
        EXPECT_TRUE(d.lastWriteSucceeded());
        EXPECT_EQ(dir.read("defaults.json"), R"({"x":true})");
        ASSERT_EQ(::lstat((path + ".broken-2").c_str(), &aside), 0);
        EXPECT_EQ(aside.st_ino, planted.st_ino);
    }
}

// A second name is harmless here: the file is only read, and a write renames a new file into
// place, which never writes through the other name.
TEST(UserDefaults, AFileWithASecondNameIsReadAndReplacedWithoutWritingThroughIt)
{
    TempDir dir;
    const std::string path = dir.file("defaults.json");
    dir.write("backup.json", R"({"macID":"kept","x":false})");
    ASSERT_EQ(::link(dir.file("backup.json").c_str(), path.c_str()), 0);

    UserDefaults d(path);
    EXPECT_FALSE(d.loadProblem());
    EXPECT_EQ(d.stringForKey("macID"), "kept");
    d.setBool("x", true);
    EXPECT_TRUE(d.lastWriteSucceeded());
    EXPECT_EQ(dir.read("defaults.json"), R"({"macID":"kept","x":true})");
    EXPECT_EQ(dir.read("backup.json"), R"({"macID":"kept","x":false})");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
}

TEST(UserDefaults, NestingUpToTheLimitIsRead)
{
    TempDir dir;
    dir.write("defaults.json", nested(UserDefaults::kMaxNesting));
    UserDefaults d(dir.file("defaults.json"));
    EXPECT_FALSE(d.loadProblem());
    EXPECT_TRUE(d.objectForKey("a"));
    // Brackets inside texts are no nesting.
    EXPECT_TRUE(jsonNestingWithin(R"({"a":"[[[[\"[[[["})", 2));
}

TEST(UserDefaults, AFileThatCannotMoveAsideStaysAndIsNeverWritten)
{
    TempDir dir;
    const std::string path = dir.file("defaults.json");
    dir.write("defaults.json", "{ broken");
    dir.write("defaults.json.broken", "");
    for (int n = 2; n <= 100; ++n)
        dir.write("defaults.json.broken-" + std::to_string(n), "");
    UserDefaults d(path);
    ASSERT_TRUE(d.loadProblem());
    EXPECT_EQ(d.loadProblem()->keptAs, std::nullopt);
    EXPECT_EQ(d.loadProblem()->renameError, EEXIST);
    d.setBool("x", true);
    EXPECT_FALSE(d.lastWriteSucceeded());
    EXPECT_TRUE(d.boolForKey("x"));
    EXPECT_EQ(dir.read("defaults.json"), "{ broken");
    EXPECT_EQ(d.firstWriteError(), std::nullopt); // nothing was tried, so nothing to report
}

TEST(UserDefaults, AFileThatCannotBeOpenedIsKeptAside)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens any file";
    TempDir dir;
    const std::string path = dir.file("defaults.json");
    dir.write("defaults.json", R"({"macID":"kept"})");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    UserDefaults d(path);
    ASSERT_TRUE(d.loadProblem());
    EXPECT_EQ(d.loadProblem()->kind, Kind::unreadable);
    EXPECT_EQ(d.loadProblem()->error, EACCES);
    EXPECT_EQ(d.loadProblem()->keptAs, path + ".broken");
}

TEST(UserDefaults, AFolderOfAnotherUserIsNeitherReadNorWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder away";
    TempDir dir;
    dir.write("other/defaults.json", R"({"x":true})");
    ASSERT_EQ(::chown(dir.file("other").c_str(), 65534, 65534), 0);
    UserDefaults d(dir.file("other/defaults.json"));
    ASSERT_TRUE(d.loadProblem());
    EXPECT_EQ(d.loadProblem()->kind, Kind::foreignFolder);
    EXPECT_FALSE(d.boolForKey("x"));
    d.setBool("y", true);
    EXPECT_FALSE(d.lastWriteSucceeded());
    EXPECT_EQ(dir.read("other/defaults.json"), R"({"x":true})");
}

TEST(UserDefaults, ASymlinkAtTheOldTemporaryNameIsNotFollowed)
{
    TempDir dir;
    const std::string path = dir.file("defaults.json");
    dir.write("victim", "precious");
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), (path + ".tmp").c_str()), 0);
    UserDefaults d(path);
    d.setBool("x", true);
    EXPECT_TRUE(d.lastWriteSucceeded());
    EXPECT_EQ(dir.read("victim"), "precious");
    struct stat st {};
    ASSERT_EQ(::lstat((path + ".tmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 3u); // defaults.json, the symlink, the victim: no temporary left behind
}

TEST(UserDefaults, TheFirstFailedWriteIsReportedOnce)
{
    // /proc takes no new folder, not even from root.
    UserDefaults d(std::string("/proc/self/kestran-test/defaults.json"));
    std::vector<int> reported;
    d.onFirstWriteFailure([&](int error) { reported.push_back(error); });
    d.setBool("a", true);
    d.setBool("b", true);
    EXPECT_FALSE(d.lastWriteSucceeded());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0], 0);
    EXPECT_TRUE(d.boolForKey("b"));
}

TEST(UserDefaults, WithoutAPathNothingIsWritten)
{
    UserDefaults d(std::nullopt);
    d.setInteger("i", 3);
    EXPECT_EQ(d.objectForKey("i"), Json(3));
    EXPECT_FALSE(d.lastWriteSucceeded());
    EXPECT_EQ(d.firstWriteError(), std::nullopt);
}

// The self-test's store: it reads the owner's file, and neither writes it nor moves it aside.
TEST(UserDefaults, AReadOnlyStoreReadsTheFileAndNeverTouchesIt)
{
    TempDir dir;
    const std::string stored = Json{{"language", "de"}}.dump();
    dir.write("defaults.json", stored);
    UserDefaults d(dir.file("defaults.json"), UserDefaults::Access::readOnly);
    EXPECT_EQ(d.stringForKey("language"), "de");
    std::vector<int> reported;
    d.onFirstWriteFailure([&](int error) { reported.push_back(error); });
    d.setObject("macID", "5FAC9C8A-248C-49DF-9C8D-75F28F88F0BF");
    d.removeObject("language");
    EXPECT_EQ(d.stringForKey("macID"), "5FAC9C8A-248C-49DF-9C8D-75F28F88F0BF");
    EXPECT_EQ(dir.read("defaults.json"), stored);
    EXPECT_TRUE(reported.empty()) << "staying in memory is no failure here";

    dir.write("broken.json", "{ not json");
    UserDefaults broken(dir.file("broken.json"), UserDefaults::Access::readOnly);
    EXPECT_EQ(broken.objectForKey("language"), std::nullopt);
    EXPECT_EQ(dir.read("broken.json"), "{ not json");
    EXPECT_FALSE(std::filesystem::exists(dir.file("broken.json.broken")));
}

TEST(UserDefaults, DefaultPathNeverFallsBackToTmp)
{
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string config = savedConfig ? savedConfig : "";
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    const auto path = UserDefaults::defaultPath();
    if (path)
        EXPECT_EQ(path->rfind("/tmp", 0), std::string::npos) << *path;
    setenv("HOME", savedHome.c_str(), 1);
    if (savedConfig)
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

} // namespace
