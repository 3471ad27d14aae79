#pragma once

#include "platform/session/known_lockers.h"
#include "platform/session/x11_grab_history.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct xcb_connection_t;

namespace kestran {

class LockScreenFacts;

// The one connection to an X display that watches for lock screens and sends the password's
// keys, so that what it knows of the display and the keys it sends stand in the server's own
// order. Lockers that set no LockedHint (i3lock, slock, xsecurelock, xtrlock, xscreensaver while
// it says locked) are known by the program of the client that owns their window, never by its
// shape or a name. The root's map, unmap, destroy and property events and the focus events of
// the root and every window on it are read as they come; nothing is polled.
//
// A lock screen is in front when this session is active on its seat, another client holds the
// keyboard (a grab of ours fails as AlreadyGrabbed; a frozen keyboard is none) and either
// LockedHint is set or the grab is a known locker's: it began after the locker's window came up
// (X11GrabHistory). Each key goes out in one step with that check, the server grabbed: the focus
// is set to None first, so that a key that finds the grab gone (its client died or let go
// between two of our requests) reaches no window and our own grab moves no client's focus, and
// it is put back after.
class X11LockScreen {
public:
    // A key press or release, in XKB key codes.
    using KeyEvent = std::pair<std::uint32_t, bool>;
    // What holds the keyboard when a step may send: a known locker's program, or none for the
    // desktop's own lock screen (LockedHint).
    struct InFront {
        std::optional<std::string> locker;
        // Key presses the server has seen from any keyboard so far.
        std::uint64_t keyPresses = 0;
        // The known locker's window the grab was tied to; none for the desktop's own.
        std::uint32_t window = 0;
        // Keyboard map changes the server has told of so far (keymapChanges).
        std::uint64_t keymapChanges = 0;
    };
    enum class Step { sent, notInFront, failed, connectionLost };

    // A connection to the display (empty name: $DISPLAY); null without a display, XTest or
    // X-Resource. Made once by whoever makes the session and its key input, and given to both.
    static std::shared_ptr<X11LockScreen> open(const std::string& displayName);
    ~X11LockScreen();
    X11LockScreen(const X11LockScreen&) = delete;
    X11LockScreen& operator=(const X11LockScreen&) = delete;

    // The connection's descriptor, to watch for readability on the main thread.
    int fd() const;
    // The display has gone, and the session with it.
    bool lost() const;
    // Main thread: reads what the display reported and tells onChange when a locker came up or
    // the last one went.
    void drain();
    std::function<void(bool up)> onChange;
    // Any thread: events were read off the main thread; drain() tells what changed.
    std::function<void()> onEventsRead;
    // Any thread: a known locker's window is up, as the events read so far tell.
    bool lockerUp() const;

    // Any thread. Whether a lock screen of this session is in front now, asked as a key's step
    // asks it, without the key. It is asked again only when something it depends on changed.
    bool inFront(const LockScreenFacts& facts);
    // The last check found a known locker up without the keyboard its own.
    bool lockerWithoutKeyboard() const;
    // The last check found the keyboard held, not by a lock screen it could tell, while a window
    // on the root belongs to a client whose process has ended and left no process in its group:
    // what holds the keyboard may be a locker that forked away from its connection, and cannot
    // be checked.
    bool heldByAnEndedProcess() const;
    // One key: the check, then, where a lock screen is in front, the events `make` gives (it runs
    // inside the step, for the lock screen that holds the keyboard) are sent.
    Step step(const LockScreenFacts& facts,
              const std::function<bool(const InFront&, std::vector<KeyEvent>&)>& make);
    // Key presses the server has seen from any keyboard up to now.
    std::uint64_t keyPresses();
    // Lets go of keys held down, where no window gets their release but a grab's holder.
    void releaseKeys(const std::vector<std::uint32_t>& keycodes);
    // A tiny pointer movement at the cursor; never waits.
    bool nudgePointer();
    // Any thread: whether a window of `program` is mapped on the root, as the server tells now.
    bool programWindowUp(std::string_view program);

    // One wake of the known locker that holds the keyboard, checked as a key's step: a client
    // message to its window with no event mask, which the server gives to that window's own
    // client alone. A locker whose X library read the last keys into its queue while it drew
    // sleeps on them until something comes on its socket. notInFront where no known locker
    // holds the keyboard.
    Step wakeLocker(const LockScreenFacts& facts);
    // The entry's Return went to the known locker that holds the keyboard. Told to the session
    // once, when the locker goes (takeReturnSent); forgotten at the next key, and when the entry
    // ends with the locker still up.
    void returnSent();
    void entryEnded();
    // Main thread: whether the entry's Return went to the locker that has just gone; asked once.
    bool takeReturnSent();
    // Any thread. Changes of the keyboard map (core MappingNotify, XKB NewKeyboardNotify and
    // MapNotify) the server has told of up to now, counted from the first call on, less those
    // that touch only `spare` keys (setSpareKeys): the entry's own bindings.
    std::uint64_t keymapChanges();
    void setSpareKeys(std::vector<std::uint8_t> keycodes);

    // For reading the keymap and keyboard state: requests of its own, no events.
    xcb_connection_t* connection() const { return c_; }
    std::uint32_t root() const { return root_; }

private:
    // A window on the root, by the known locker that owns it, if one does.
    struct Window {
        std::optional<std::string> locker;
        std::optional<KnownLockers::Kind> kind;
        // The process that opened its client's connection, where the server knows it.
        std::optional<pid_t> pid;
    };

    X11LockScreen(xcb_connection_t* c, std::uint32_t root);
    // With the lock held.
    bool readQueued();
    void handle(const void* event);
    void keyboardMapEvent(const void* event);
    bool onlySpare(std::uint32_t first, std::uint32_t count) const;
    void watchFocusOf(std::uint32_t window);
    Window windowInfo(std::uint32_t window);
    Window ownerOf(std::uint32_t window);
    std::optional<std::uint32_t> ownerPid(std::uint32_t window);
    bool xscreensaverLocked();
    std::uint32_t atom(const char* name);
    // With the server grabbed: whether another client holds the keyboard (our grab on `on`
    // fails as AlreadyGrabbed), and the verdict.
    enum class Keyboard { free, held, unknown };
    Keyboard keyboardOf(std::uint32_t on);
    void restoreFocus(std::uint32_t focus, std::uint8_t revertTo);
    std::optional<InFront> check(const LockScreenFacts& facts, std::uint32_t focus,
                                 std::uint32_t probeOn);
    // Whether a grab that may be the locker's by its history shows it is the locker's own.
    bool grabIsLockersOwn(std::uint32_t window);
    bool secondClientOf(std::uint32_t window, const std::string& program);
    bool ownerEndedWithoutHeirs(const std::vector<std::uint32_t>& windows);
    void recheckIn(double seconds);
    bool upNow() const;
    // With the lock held: the check, and the events of `make` where one is given.
    Step runStep(const LockScreenFacts& facts,
                 const std::function<bool(const InFront&, std::vector<KeyEvent>&)>* make);

    xcb_connection_t* c_;
    std::uint32_t root_;
    std::uint8_t xinputOpcode_ = 0;
    std::uint32_t statusAtom_ = 0;
    std::uint32_t lockAtom_ = 0;

    mutable std::mutex mutex_;
    X11GrabHistory grabs_;
    std::map<std::uint32_t, Window> windows_; // the root's mapped children seen
    bool xscreensaverLocked_ = false;
    std::uint64_t keyPresses_ = 0;
    std::uint64_t changes_ = 0;       // events that may change the verdict
    std::uint64_t changesOfStep_ = 0; // changes_ as the last step's own events left it
    bool publishedUp_ = false;
    bool lockerWithoutKeyboard_ = false;
    bool heldByAnEndedProcess_ = false;
    struct Asked {
        std::uint64_t changes;
        std::uint32_t focus;
        bool active, lockedHint;
        bool inFront;
    };
    std::optional<Asked> lastAsked_;
    std::uint32_t wakeAtom_ = 0;
    bool returnSent_ = false;
    // Keyboard map changes, once selected; key codes whose changes are the entry's own.
    std::uint8_t xkbEvents_ = 0;
    std::uint8_t xkbRequests_ = 0;
    bool keymapWatched_ = false;
    std::uint64_t keymapChanges_ = 0;
    std::vector<std::uint8_t> spareKeys_;
    // When the last check's answer may change with no event: a grab that has not yet held long
    // enough, or a locker whose second connection has not come yet.
    std::optional<std::chrono::steady_clock::time_point> recheckAt_;
};

} // namespace kestran
