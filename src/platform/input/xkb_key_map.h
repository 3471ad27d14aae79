#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace kestran {

// The key (and modifiers) that produce one character, in XKB key codes (evdev code + 8).
struct KeyStroke {
    std::uint32_t keycode = 0;
    bool shift = false;
    bool level3 = false;
};

// Where the keyboard stands: the effective layout group and the locked modifiers (Caps Lock,
// Num Lock), as X11 core modifier bits.
struct KeyboardState {
    std::uint32_t group = 0;
    std::uint32_t lockedMods = 0;

    bool operator==(const KeyboardState&) const = default;
};

// A keyboard layout compiled by libxkbcommon, from rule names or from an X server's keyboard.
class XkbKeyMap {
public:
    struct Names {
        std::string rules, model, layout, variant, options;
    };

    // None when the names do not compile. No key above `lastKey` is chosen for a character: a
    // virtual device declares no more.
    static std::unique_ptr<XkbKeyMap> compile(const Names& names,
                                              std::uint32_t lastKey = UINT32_MAX);
    // The core keyboard's keymap of the server as it is now (layouts switched with setxkbmap or
    // the desktop, and xmodmap changes, included); none without XKB. `deviceId` gets the
    // keyboard's id, for asking its state.
    static std::unique_ptr<XkbKeyMap> fromServer(xcb_connection_t* connection,
                                                 std::int32_t* deviceId);
    ~XkbKeyMap();
    XkbKeyMap(const XkbKeyMap&) = delete;
    XkbKeyMap& operator=(const XkbKeyMap&) = delete;

    // The plainest way to type the code point when the keyboard is in `state`, if any: the
    // character a client reads from the key (Caps Lock's capitals included) is the code point.
    std::optional<KeyStroke> strokeFor(char32_t codePoint, KeyboardState state = {}) const;
    // The state to type all of `text` in, from the keyboard standing at `now`: every locked
    // modifier off (Caps Lock, Shift Lock, a locked level) but Num Lock, which is on as it stands
    // or where a character needs the keypad; the group of `now` unless only another one types
    // every character. None when no group does.
    std::optional<KeyboardState> stateToType(const std::u32string& text, KeyboardState now) const;
    std::uint32_t layoutCount() const;
    std::uint32_t capsLockMask() const { return capsLockMask_; }
    // The core modifiers that stateToType never leaves locked: all but Num Lock.
    std::uint32_t locksReleased() const { return 0xffu & ~numLockMask_; }
    // What the Num_Lock key locks; 0 without one.
    std::uint32_t numLockMask() const { return numLockMask_; }
    // The key whose plain level gives the keysym (XK_Control_L, XK_BackSpace), 0 if none.
    std::uint32_t keyFor(std::uint32_t keysym) const;
    // The key of a four-letter XKB key name ("AC01" is the key A of a US keyboard), 0 if none.
    std::uint32_t keyNamed(const char* name) const;
    // The keys to hold for Shift and for the third level, which set just that modifier in every
    // group and switch none; 0 if none.
    std::uint32_t shiftKey() const { return shiftKey_; }
    std::uint32_t level3Key() const { return level3Key_; }

private:
    XkbKeyMap() = default;
    static std::unique_ptr<XkbKeyMap> adopt(void* context, void* keymap);

    void* context_ = nullptr;
    void* keymap_ = nullptr;
    void* scratch_ = nullptr; // a state to try keys on
    std::uint32_t shiftKey_ = 0;
    std::uint32_t level3Key_ = 0;
    std::uint32_t shiftMask_ = 0;
    std::uint32_t level3Mask_ = 0;
    std::uint32_t capsLockMask_ = 0;
    std::uint32_t numLockMask_ = 0;
    std::uint32_t lastKey_ = UINT32_MAX;
};

} // namespace kestran
