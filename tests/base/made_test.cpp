#include "base/made.h"

#include <gtest/gtest.h>

namespace kestran {
namespace {

struct Wheel {};

// The owner makes one of each; a test or a self-test makes the next once the last one went.
TEST(Made, FindsTheOneThatStandsAndNoneOnceItWent)
{
    Wheel first, second;
    EXPECT_EQ(Made<Wheel>::find(), nullptr);
    {
        const Made<Wheel> made(first);
        EXPECT_EQ(&Made<Wheel>::get(), &first);
    }
    EXPECT_EQ(Made<Wheel>::find(), nullptr);
    const Made<Wheel> again(second);
    EXPECT_EQ(&Made<Wheel>::get(), &second);
}

// A second one would be the one found, and its end would leave the first unfound: the process
// ends at the second, saying of which type.
TEST(MadeDeathTest, ASecondOneWhileTheFirstStandsEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Wheel first, second;
    const Made<Wheel> made(first);
    EXPECT_DEATH(Made<Wheel>{second}, "Made<.*Wheel> made a second time");
    EXPECT_EQ(&Made<Wheel>::get(), &first);
}

TEST(MadeDeathTest, ALookupWithNoneMadeEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Made<Wheel>::get(), "Made<.*Wheel> looked up before the owner made it");
}

} // namespace
} // namespace kestran
