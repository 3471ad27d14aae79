#pragma once

#include <memory>
#include <string>

namespace kestran {

class LockScreenFacts;

// Keys posted by name, independent of the keyboard layout.
enum class NamedKey { backspace, returnKey };

// What became of one key of an entry.
enum class KeyPost {
    sent,
    // No lock screen of this session was in front at that moment: nothing went out.
    notInFront,
    // The event could not be made.
    failed,
    // The connection to the display died: nothing more can go out.
    connectionLost,
};

// One entry of the password, typed with the keyboard as it is when the entry begins: keymap,
// layout group and lock modifiers read afresh. A group or lock modifier the entry has to change
// (Caps Lock off, say) is changed at its first key and put back when it ends. Every key is
// checked against the lock screen at the moment it goes out, as one step with the key. One
// thread uses an entry, from its start to its end.
class KeyEntry {
public:
    virtual ~KeyEntry() = default;

    // Whether every character of `text` can be typed in this entry; decides the group and lock
    // modifiers it types with. Nothing is posted.
    virtual bool canType(const std::u32string& text) = 0;
    // Whether a key of the layout types "a", which with Control selects the field's text.
    virtual bool canSelectAll() = 0;
    // Control with the key that types "a".
    virtual KeyPost postSelectAll() = 0;
    virtual KeyPost postKey(NamedKey key) = 0;
    // The key (and modifiers) that give one character of the text passed to canType.
    virtual KeyPost postCharacter(char32_t codePoint) = 0;
};

// Synthetic input into the session, reaching the lock screen. Calls may block briefly and are
// made from the typing queue, except postMouseNudge, which the main thread makes.
class KeyInput {
public:
    virtual ~KeyInput() = default;

    // Whether events can be posted at all (XTest on this session's display, or a writable
    // /dev/uinput in a Wayland session).
    virtual bool permitted() = 0;
    // A tiny pointer movement at the cursor, to wake the screen; never blocks.
    virtual bool postMouseNudge() = 0;
    // Starts an entry whose keys go out only while `facts` and the display say that a lock
    // screen of this session is in front; none when no keyboard can be made now. `facts` outlives
    // the entry.
    virtual std::unique_ptr<KeyEntry> beginEntry(const LockScreenFacts& facts) = 0;

    static KeyInput& shared();
};

} // namespace kestran
