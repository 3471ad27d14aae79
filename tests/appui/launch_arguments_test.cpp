#include "app/ui/launch_arguments.h"

#include <gtest/gtest.h>

namespace kestran {
namespace {

TEST(LaunchArguments, SelfTestDirectoryFollowsTheFirstFlag)
{
    const std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> cases = {
        {{"--selftest", "d"}, "d"},
        {{"--selftest"}, std::nullopt},
        {{"x", "--selftest", "d", "--selftest"}, "d"},
        {{"kestran", "--selftest", "--selftest", "d"}, "--selftest"},
        {{"kestran", "d"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [args, dir] : cases)
        EXPECT_EQ(selfTestDirectory(args), dir) << ::testing::PrintToString(args);
}

} // namespace
} // namespace kestran
