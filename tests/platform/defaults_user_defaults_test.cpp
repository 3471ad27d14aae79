#include "platform/defaults/user_defaults.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestran;
using Json = UserDefaults::Value;

namespace {

TEST(UserDefaults, BoolForKeyReadsNumbersAndTexts)
{
    TempDir dir;
    dir.write("d.json", Json{{"t1", "YES"}, {"t2", "1"}, {"t3", "true"}, {"t4", " 0002"},
                             {"f1", "no"}, {"f2", "0"}, {"f3", ""}, {"f4", "abc"},
                             {"n1", 2}, {"n2", 0}, {"n3", 0.25}, {"b", true}, {"a", Json::array()}}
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

} // namespace
