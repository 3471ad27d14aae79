#pragma once

namespace kestran {

// Keys posted by name, independent of the keyboard layout.
enum class NamedKey { a, backspace, returnKey };

// Synthetic input into the session, reaching the lock screen. Posting calls may block briefly
// and are made from the typing queue; each returns false when the event could not be made.
class KeyInput {
public:
    virtual ~KeyInput() = default;

    // Whether events can be posted at all (uinput writable, or XTest on an X11 display).
    virtual bool permitted() = 0;
    // A tiny pointer movement at the cursor, to wake the screen.
    virtual bool postMouseNudge() = 0;
    // Press and release of a key, with Control held when asked.
    virtual bool postKey(NamedKey key, bool withControl = false) = 0;
    // Whether the active keyboard layout can produce this code point.
    virtual bool canType(char32_t codePoint) = 0;
    // Press and release of the key (and its modifiers) that produce one code point.
    virtual bool postCharacter(char32_t codePoint) = 0;

    static KeyInput& shared();
};

} // namespace kestran
