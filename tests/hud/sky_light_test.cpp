#include "hud/sky_light.h"

#include "support/fake_symbol_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace kestran {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SkyLight, FirstLiftMakesTheSpaceAndLaterLiftsOnlyMoveTheirWindow)
{
    FakeSymbolSource symbols;
    SkyLight skyLight(symbols);
    EXPECT_TRUE(skyLight.liftAboveLockScreen(501));
    EXPECT_TRUE(skyLight.liftAboveLockScreen(502));
    EXPECT_THAT(symbols.calls,
                ElementsAre("connection", "create(42,1,none)", "level(42,7,400)", "show(42,[7])",
                            "add(42,7,[501],7)", "connection", "add(42,7,[502],7)"));
    for (const auto& [name, count] : symbols.lookups)
        EXPECT_EQ(count, 1) << name;
    EXPECT_EQ(symbols.lookups.size(), 5u);
}

TEST(SkyLight, AMissingSymbolMeansNoLiftAndNoCall)
{
    FakeSymbolSource symbols;
    symbols.missing = {"SLSSpaceSetAbsoluteLevel"};
    SkyLight skyLight(symbols);
    EXPECT_FALSE(skyLight.available());
    EXPECT_FALSE(skyLight.liftAboveLockScreen(501));
    EXPECT_FALSE(skyLight.liftAboveLockScreen(501));
    EXPECT_THAT(symbols.calls, IsEmpty());
    // Looked up in order, each once, stopping at the missing one.
    EXPECT_EQ(symbols.lookups.size(), 3u);
    EXPECT_EQ(symbols.lookups["SLSSpaceSetAbsoluteLevel"], 1);
    EXPECT_EQ(symbols.lookups.count("SLSShowSpaces"), 0u);
}

TEST(SkyLight, AFailedSpaceCreationIsTriedAgainAtTheNextLift)
{
    FakeSymbolSource symbols;
    symbols.nextSpace = 0;
    SkyLight skyLight(symbols);
    EXPECT_FALSE(skyLight.liftAboveLockScreen(501));
    symbols.nextSpace = 9;
    EXPECT_TRUE(skyLight.liftAboveLockScreen(502));
    EXPECT_THAT(symbols.calls,
                ElementsAre("connection", "create(42,1,none)", "connection", "create(42,1,none)",
                            "level(42,9,400)", "show(42,[9])", "add(42,9,[502],7)"));
}

TEST(SkyLight, LooksEachSymbolUpOnceFromTwoThreads)
{
    FakeSymbolSource symbols;
    SkyLight skyLight(symbols);
    std::thread other([&] { skyLight.available(); });
    skyLight.available();
    other.join();
    for (const auto& [name, count] : symbols.lookups)
        EXPECT_EQ(count, 1) << name;
}

TEST(SkyLight, TheFrameworkIsMissingOnLinux)
{
    SystemSkyLight system;
    EXPECT_FALSE(system.lift().available());
    EXPECT_FALSE(system.lift().liftAboveLockScreen(1));
}

TEST(DynamicLibrary, FindsSymbolsOfALibraryThatOpens)
{
    DynamicLibrary libc("libc.so.6");
    EXPECT_NE(libc.symbol("strlen"), nullptr);
    EXPECT_EQ(libc.symbol("SLSMainConnectionID"), nullptr);
    DynamicLibrary none("/nonexistent/library.so");
    EXPECT_EQ(none.symbol("strlen"), nullptr);
}

} // namespace
} // namespace kestran
