#pragma once

#include <cstddef>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace kestran {

// A client of an X display with a focused window of its own that logs the keys it receives, as
// the text a lock screen would read from them: "A", "ж", "ctrl+a", "ctrl+shift+a", "backspace",
// "return"; modifier keys themselves are left out. Keys are read with the display's keymap as
// it is when the client connects.
class X11KeyLog {
public:
    explicit X11KeyLog(const std::string& displayName);
    ~X11KeyLog();
    X11KeyLog(const X11KeyLog&) = delete;
    X11KeyLog& operator=(const X11KeyLog&) = delete;

    // Connected, with the window mapped and focused.
    bool ok() const { return window_ != 0; }
    Display* display() const { return display_; }
    // Holds the keyboard on the window, as a lock screen does.
    bool grabKeyboard();
    // The keys received so far and then, until `count` have come or 10 s have passed.
    std::vector<std::string> received(std::size_t count);

private:
    Display* display_ = nullptr;
    unsigned long window_ = 0;
};

} // namespace kestran
