#include "xvfb_display.h"

namespace kestran {

namespace {
constexpr const char* kXvfb = "/usr/bin/Xvfb";
}

XvfbDisplay::XvfbDisplay()
{
    // -displayfd picks a free display and tells its number once the server is ready. A minute:
    // on a busy machine the server and the keymap compiler it runs can take a while. -noreset:
    // once its last client leaves the server resets, dropping a client that is still connecting
    // and the keymap a test set.
    server_.emplace(std::vector<std::string>{kXvfb, "-displayfd", "3", "-nolisten", "tcp",
                                             "-noreset", "-screen", "0", "640x480x24"},
                    ChildProcess::Options{{}, "", 3});
    if (const auto number = server_->readLine(60.0))
        name_ = ":" + *number;
}

bool haveXvfb()
{
    return haveTool(kXvfb);
}

} // namespace kestran
