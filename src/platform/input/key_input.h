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
    // Someone else pressed a key since the entry began: nothing more goes out.
    othersTyping,
    // The event could not be made.
    failed,
    // The connection to the display died: nothing more can go out.
    connectionLost,
    // The keyboard map changed since the entry began: its keys would type other characters.
    keymapChanged,
};

// Why an entry cannot type a text.
enum class Untypable {
    // A character that no key of the layout types.
    character,
    // Several layout groups are set up, and which one the keys will meet cannot be known.
    layoutGroupUnknown,
    // Whether Caps Lock is on, which changes the letters, cannot be known.
    capsLockUnknown,
};

// One entry of the password, typed with the keyboard as it is when the entry begins: keymap,
// layout group and lock modifiers read afresh. A group or lock modifier the entry has to change
// (Caps Lock off, say) is changed at its first key and put back when it ends. Every key is
// checked against the lock screen at the moment it goes out, as one step with the key, and the
// entry stops at the first key press it did not send itself. One thread uses an entry, from its
// start to its end.
class KeyEntry {
public:
    virtual ~KeyEntry() = default;

    // Whether every character of `text` can be typed in this entry; decides the group and lock
    // modifiers it types with. Nothing is posted.
    virtual bool canType(const std::u32string& text) = 0;
    // Whether a lock screen of this session is in front now, asked as each key asks it; nothing
    // is posted.
    virtual bool lockScreenInFront() = 0;
    // Whether lockScreenInFront found a known locker up while the keyboard was not its own
    // (another client held it since before the locker came up, or froze it).
    virtual bool lockerWithoutKeyboard() const { return false; }
    // Whether lockScreenInFront found the keyboard held while a window belongs to a client whose
    // process has ended and left no process in its group (a locker that forked away from its
    // connection): what holds the keyboard could not be checked.
    virtual bool heldByAnEndedProcess() const { return false; }
    // Empties the lock screen's password field the way that lock screen empties it.
    virtual KeyPost postClearField() = 0;
    // Why the last canType said no.
    virtual Untypable whyUntypable() const { return Untypable::character; }
    virtual KeyPost postKey(NamedKey key) = 0;
    // The key (and modifiers) that give one character of the text passed to canType.
    virtual KeyPost postCharacter(char32_t codePoint) = 0;
    // After Return: wakes a locker that may sleep with the keys in its own queue, checked as a
    // key is; no key and no pointer motion. Anything but `sent` where no locker is to be woken.
    virtual KeyPost postWake() { return KeyPost::notInFront; }
};

// Where no key of the layout empties the field (a Cyrillic or Greek layout alone): enough
// BackSpaces, one at a time, for what the owner may have begun to type.
KeyPost clearByBackspaces(KeyEntry& entry);
// The BackSpace after a select-all, once the text field has taken the selection.
KeyPost deleteSelection(KeyEntry& entry);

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
    // screen of this session is in front, with the keyboard map of this moment; none when no
    // keyboard can be made now. `facts` outlives the entry.
    virtual std::unique_ptr<KeyEntry> beginEntry(const LockScreenFacts& facts) = 0;
};

} // namespace kestran
