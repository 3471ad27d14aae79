#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace kestran {

// Key codes that no key of the keyboard uses, bound for one entry to characters that need a
// modifier, so that such a character goes out as a single key with none: a lock screen that
// asks the server for the modifiers only when it gets round to a key (xscreensaver's dialog)
// reads them wrongly on a busy machine however long they are held. The keys are let go when
// the object ends, each only if it still holds what was bound to it.
class X11SpareKeys {
public:
    explicit X11SpareKeys(xcb_connection_t* connection) : c_(connection) {}
    ~X11SpareKeys();
    X11SpareKeys(const X11SpareKeys&) = delete;
    X11SpareKeys& operator=(const X11SpareKeys&) = delete;

    // Binds a spare key to each keysym not bound yet, on every level; false when there are not
    // enough spare keys or the server refused.
    bool bind(const std::vector<std::uint32_t>& keysyms);
    // The key bound to `keysym`, if any.
    std::optional<std::uint32_t> keyFor(std::uint32_t keysym) const;

private:
    // Key codes with no keysym at all, as the server's map stands.
    std::vector<std::uint8_t> unusedKeys();
    bool setKey(std::uint8_t keycode, std::uint32_t keysym);

    xcb_connection_t* c_;
    std::map<std::uint32_t, std::uint8_t> bound_; // keysym → key code
};

} // namespace kestran
