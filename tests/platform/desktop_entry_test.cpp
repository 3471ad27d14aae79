// The quoting that the autostart entry and the desktop shortcut share.
#include "platform/desktop/desktop_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace kestran;

namespace {

TEST(DesktopEntry, ExecQuotesAsDesktopEntriesRequire)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/kestran", R"("/usr/bin/kestran")"},
        {"/opt/my app/kestran", R"("/opt/my app/kestran")"},
        {"/a\"b", R"("/a\\"b")"},
        {"/a$b`c", R"("/a\\$b\\`c")"},
        {"/a\\b", R"("/a\\\\b")"},
        {"/100%/k", R"("/100%%/k")"},
        {"/a\nb", R"("/a\nb")"},
    };
    for (const auto& [path, exec] : cases)
        EXPECT_EQ(DesktopEntry::execArgument(path), exec) << path;
}

TEST(DesktopEntry, ValuesEscapeWhatWouldEndOrBendTheLine)
{
    EXPECT_EQ(DesktopEntry::value("/a b\\c\nd\te\rf"), "/a b\\\\c\\nd\\te\\rf");
}

} // namespace
