#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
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
    // The server's core keyboard map as it stands.
    struct KeyMap {
        std::uint8_t first = 0, count = 0, perKey = 0;
        std::vector<std::uint32_t> syms;
        std::span<const std::uint32_t> levelsOf(std::uint8_t keycode) const
        {
            return std::span(syms).subspan(std::size_t(keycode - first) * perKey, perKey);
        }
    };
    std::optional<KeyMap> readMap();
    // Key codes with no keysym at all.
    std::vector<std::uint8_t> unusedKeys();
    bool setKey(std::uint8_t keycode, std::uint32_t keysym);

    xcb_connection_t* c_;
    std::map<std::uint32_t, std::uint8_t> bound_; // keysym → key code
};

} // namespace kestran
