#include "apkserver/package_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace kestran;

namespace {

TEST(PackageFile, ReadsARegularFileWhole)
{
    TempDir dir;
    const std::string content = std::string("PK\x03\x04", 4) + std::string(100000, '\0') + "end";
    dir.write("p.apk", content);
    const auto read = readPackage(dir.file("p.apk"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(std::string(read->begin(), read->end()), content);

    dir.write("empty.apk", "");
    EXPECT_EQ(readPackage(dir.file("empty.apk")), Bytes());
}

TEST(PackageFile, RefusesWhatItCannotReadWhole)
{
    TempDir dir;
    dir.write("p.apk", "0123456789");
    EXPECT_EQ(readPackage(dir.file("p.apk"), 9), std::nullopt);
    EXPECT_EQ(readPackage(dir.file("missing.apk")), std::nullopt);
    EXPECT_EQ(readPackage(dir.path().string()), std::nullopt);

    // A regular file whose reads fail: the descriptor is open for writing only.
    const int fd = ::open(dir.file("p.apk").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(readPackage(fd, kMaxPackageBytes), std::nullopt);
    ::close(fd);
}

} // namespace
