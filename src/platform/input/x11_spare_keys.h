#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct xcb_connection_t;

namespace kestran {

// A key code that no key of the keyboard uses, bound for one character that needs a modifier,
// so that the character goes out as a single key with none: a lock screen that asks the server
// for the modifiers only when it gets round to a key (xscreensaver's dialog) reads them wrongly
// on a busy machine however long they are held. One key at a time is bound, so that a process
// killed in the middle leaves at most one character in the keyboard map for other clients to
// read. The key is let go only if it still holds what was bound to it, and when the object ends.
class X11SpareKeys {
public:
    explicit X11SpareKeys(xcb_connection_t* connection) : c_(connection) {}
    ~X11SpareKeys() { letGo(); }
    X11SpareKeys(const X11SpareKeys&) = delete;
    X11SpareKeys& operator=(const X11SpareKeys&) = delete;

    // Key codes with no keysym at all, as the server's map stands: where bind puts one.
    std::vector<std::uint8_t> unusedKeys();
    // Lets go of the key bound before, then binds a spare key to `keysym` on every level; none
    // when no key is spare or the server refused.
    std::optional<std::uint8_t> bind(std::uint32_t keysym);
    void letGo();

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
    bool setKey(std::uint8_t keycode, std::uint32_t keysym);

    xcb_connection_t* c_;
    struct Bound {
        std::uint8_t keycode;
        std::uint32_t keysym;
    };
    std::optional<Bound> bound_;
};

} // namespace kestran
