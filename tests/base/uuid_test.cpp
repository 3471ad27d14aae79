#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace kestran {
namespace {

TEST(Uuid, ParsesEitherCaseAndPrintsUpperCase)
{
    const auto upper = Uuid::parse("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D");
    const auto lower = Uuid::parse("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d");
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(*upper, *lower);
    EXPECT_EQ(lower->text(), "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D");
    EXPECT_EQ(upper->bytes()[0], 0xA1);
    EXPECT_EQ(upper->bytes()[15], 0x5D);
}

TEST(Uuid, RejectsAnythingButTheHyphenatedForm)
{
    const char* bad[] = {
        "",
        "A1B2C3D4E5F64A7B8C9D0E1F2A3B4C5D",
        "{A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D}",
        "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5",
        "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5DD",
        "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5G",
        "A1B2C3D-4E5F6-4A7B-8C9D-0E1F2A3B4C5D",
        "A1B2C3D4 E5F6-4A7B-8C9D-0E1F2A3B4C5D",
        " A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5",
    };
    for (const char* text : bad)
        EXPECT_FALSE(Uuid::parse(text).has_value()) << text;
}

TEST(Uuid, RandomIsVersionFourAndFresh)
{
    std::set<Uuid> seen;
    for (int i = 0; i < 64; ++i) {
        const Uuid id = Uuid::random();
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
        EXPECT_EQ(Uuid::parse(id.text()), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(Uuid, OrdersByBytesAndHashes)
{
    const Uuid low = *Uuid::parse("00000000-0000-0000-0000-0000000000FF");
    const Uuid high = *Uuid::parse("01000000-0000-0000-0000-000000000000");
    EXPECT_LT(low, high);
    EXPECT_LT(Uuid(), low);
    std::unordered_set<Uuid> set{low, high, low};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace kestran
