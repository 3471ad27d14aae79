#pragma once

#include "child_process.h"

#include <optional>
#include <string>

namespace kestran {

// A private Xvfb server of one 640×480 screen, ended with this object. Start it only where
// haveXvfb() holds.
class XvfbDisplay {
public:
    XvfbDisplay();
    // The server runs and said which display it took.
    bool ok() const { return !name_.empty(); }
    // ":N", for XOpenDisplay and $DISPLAY.
    const std::string& name() const { return name_; }

private:
    std::optional<ChildProcess> server_;
    std::string name_;
};

bool haveXvfb();

} // namespace kestran
