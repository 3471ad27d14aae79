#include "platform/input/input_backends.h"
#include "platform/input/x11_keyboard_locks.h"
#include "platform/input/x11_spare_keys.h"
#include "platform/input/xkb_key_map.h"
#include "platform/session/x11_lock_screen.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kestran {

namespace {

using KeyEvent = X11LockScreen::KeyEvent;

// How long a stroke's modifier is down before its key, and how long the keyboard rests on both
// sides of the stroke: a locker that asks the server for the modifiers only when it gets round
// to a key (xscreensaver's dialog, a frame or more later, where no spare key was left for the
// character) reads the key before a modifier went down as shifted, and the key before it went
// up as unshifted, if they come close.
constexpr auto kModifierLead = std::chrono::milliseconds(50);
constexpr auto kModifierRest = std::chrono::milliseconds(200);
// At most this long for xscreensaver's dialog to come up.
constexpr auto kDialogComesUp = std::chrono::seconds(5);
constexpr auto kDialogPoll = std::chrono::milliseconds(50);
// A spare key holds its character at least this long after it went out, and until the next
// character needs one or the entry ends: xscreensaver's dialog reads a key's symbol from the
// server's map only when it gets round to the key, and on a busy machine it may still be working
// through the BackSpaces that emptied its field, or a keyboard map just loaded.
constexpr auto kSpareKeyHeld = std::chrono::milliseconds(1500);

// How a lock screen empties its password field.
enum class Clearing { escape, backspaces, selectAll };

Clearing clearingOf(const X11LockScreen::InFront& inFront)
{
    const std::string locker = inFront.locker.value_or("");
    // Control+A is a letter to these, and Escape empties what was typed.
    if (locker == "i3lock" || locker == "slock" || locker == "xtrlock")
        return Clearing::escape;
    // Its dialog reads the modifiers late: no key of the entry needs one there.
    if (locker.starts_with("xscreensaver"))
        return Clearing::backspaces;
    // A text field (xsecurelock, a desktop's dialog): Escape would dismiss it.
    return Clearing::selectAll;
}

// One entry on the display's lock-screen connection, with the server's keymap read when it
// begins. Each key goes out as one step with its check (X11LockScreen::step); a stroke's
// modifiers go down in a step of their own before it and up in one after it. The entry types
// with Caps Lock off, and with Num Lock or another group where the text needs them; what it
// changed is put back when it ends.
class XTestEntry final : public KeyEntry {
public:
    XTestEntry(std::shared_ptr<X11LockScreen> screen, std::unique_ptr<XkbKeyMap> map,
               std::int32_t device, std::uint64_t keymapChanges, const LockScreenFacts& facts)
        : screen_(std::move(screen)), map_(std::move(map)), facts_(facts),
          locks_(screen_->connection(), device, map_->layoutCount()),
          pressesBefore_(screen_->keyPresses()), keymapBefore_(keymapChanges)
    {}

    ~XTestEntry() override
    {
        if (!held_.empty())
            screen_->releaseKeys(held_);
        spare_.letGo();
        screen_->entryEnded();
    }

    bool canType(const std::u32string& text) override
    {
        typing_ = map_->stateToType(text, locks_.now().value_or(KeyboardState{}));
        return typing_.has_value();
    }

    bool lockScreenInFront() override
    {
        const bool inFront = screen_->inFront(facts_);
        lockerWithoutKeyboard_ = lockerWithoutKeyboard_ || screen_->lockerWithoutKeyboard();
        heldByAnEndedProcess_ = heldByAnEndedProcess_ || screen_->heldByAnEndedProcess();
        return inFront;
    }
    bool lockerWithoutKeyboard() const override { return lockerWithoutKeyboard_; }
    bool heldByAnEndedProcess() const override { return heldByAnEndedProcess_; }

    KeyPost postClearField() override
    {
        if (const auto woken = wakeXscreensaversDialog(); woken != KeyPost::sent)
            return woken;
        std::optional<Clearing> way;
        const auto first = step([&](const X11LockScreen::InFront& inFront, KeyboardState state,
                                    std::vector<KeyEvent>& events) {
            way = clearingOf(inFront);
            const std::uint32_t key = clearingKey(*way, state);
            if (!key)
                return false;
            if (*way == Clearing::backspaces)
                return true;
            // The first key down, or the modifier it needs.
            if (*way == Clearing::escape) {
                tap(key, events);
                return true;
            }
            return modifier(map_->keyFor(XKB_KEY_Control_L), true, events);
        });
        if (first != KeyPost::sent || !way)
            return way && first == KeyPost::failed ? clearByBackspaces(*this) : first;
        if (*way == Clearing::escape)
            return KeyPost::sent;
        if (*way == Clearing::backspaces)
            return clearByBackspaces(*this);
        std::this_thread::sleep_for(kModifierLead);
        auto posted = step(
            [&](const X11LockScreen::InFront&, KeyboardState state, std::vector<KeyEvent>& events) {
                const auto stroke = map_->strokeFor(U'a', state);
                if (!stroke)
                    return false;
                tap(stroke->keycode, events);
                return true;
            });
        std::this_thread::sleep_for(kModifierRest);
        const auto released = releaseModifiers();
        if (posted != KeyPost::sent)
            return posted;
        if (released != KeyPost::sent)
            return released;
        return deleteSelection(*this);
    }

    KeyPost postKey(NamedKey key) override
    {
        const std::uint32_t code =
            map_->keyFor(key == NamedKey::backspace ? XKB_KEY_BackSpace : XKB_KEY_Return);
        if (!code)
            return KeyPost::failed;
        bool toLocker = false;
        const auto posted = step([&](const X11LockScreen::InFront& inFront, KeyboardState,
                                     std::vector<KeyEvent>& events) {
            toLocker = inFront.locker.has_value();
            tap(code, events);
            return true;
        });
        // A known locker that goes after it was opened by this Return.
        if (posted == KeyPost::sent && key == NamedKey::returnKey && toLocker)
            screen_->returnSent();
        return posted;
    }

    KeyPost postWake() override { return postOf(screen_->wakeLocker(facts_)); }

    KeyPost postCharacter(char32_t codePoint) override
    {
        const auto stroke = map_->strokeFor(codePoint, typingState());
        if (!stroke)
            return KeyPost::failed;
        // On a lock screen that reads modifiers late, a spare key bound for the character alone.
        if (lateModifiers_ && (stroke->shift || stroke->level3)) {
            // It reads the key's symbol as late: the key before holds its own a while yet.
            std::this_thread::sleep_until(spareTapped_ + kSpareKeyHeld);
            if (const auto spare = spare_.bind(xkb_utf32_to_keysym(codePoint))) {
                const auto posted = step([&](const X11LockScreen::InFront&, KeyboardState,
                                             std::vector<KeyEvent>& events) {
                    tap(*spare, events);
                    return true;
                });
                spareTapped_ = std::chrono::steady_clock::now();
                return posted;
            }
        }
        if (stroke->shift || stroke->level3) {
            std::this_thread::sleep_for(kModifierRest);
            const auto down = step(
                [&](const X11LockScreen::InFront&, KeyboardState, std::vector<KeyEvent>& events) {
                    return (!stroke->shift || modifier(map_->shiftKey(), true, events)) &&
                           (!stroke->level3 || modifier(map_->level3Key(), true, events));
                });
            if (down != KeyPost::sent) {
                releaseModifiers();
                return down;
            }
            std::this_thread::sleep_for(kModifierLead);
        }
        const auto posted = step(
            [&](const X11LockScreen::InFront&, KeyboardState state, std::vector<KeyEvent>& events) {
                // The keyboard's state inside the step decides the key: it is the one typed with.
                const auto now = map_->strokeFor(codePoint, state);
                if (!now || now->shift != stroke->shift || now->level3 != stroke->level3)
                    return false;
                tap(now->keycode, events);
                return true;
            });
        if (held_.empty())
            return posted;
        std::this_thread::sleep_for(kModifierRest);
        const auto released = releaseModifiers();
        return posted != KeyPost::sent ? posted : released;
    }

private:
    // Chosen for the text by canType; else the keyboard's own with Caps Lock off.
    KeyboardState typingState()
    {
        if (!typing_)
            typing_ = map_->stateToType(U"", locks_.now().value_or(KeyboardState{}));
        return *typing_;
    }

    // Every locked modifier but Num Lock is the entry's to turn off; Num Lock only where it has
    // to be on.
    std::uint32_t heldMods()
    {
        return map_->locksReleased() | (typingState().lockedMods & map_->numLockMask());
    }

    std::uint32_t clearingKey(Clearing way, KeyboardState state) const
    {
        switch (way) {
        case Clearing::escape:
            return map_->keyFor(XKB_KEY_Escape);
        case Clearing::backspaces:
            return map_->keyFor(XKB_KEY_BackSpace);
        case Clearing::selectAll: {
            const auto letter = map_->strokeFor(U'a', state);
            return letter && map_->keyFor(XKB_KEY_Control_L) ? letter->keycode : 0;
        }
        }
        return 0;
    }

    // xscreensaver's dialog comes up at the first input, and takes no key until it is drawn
    // (on a busy machine, a second or more): the pointer wakes it, and the keys wait for its
    // window.
    KeyPost wakeXscreensaversDialog()
    {
        std::optional<std::string> locker;
        const auto asked =
            step([&](const X11LockScreen::InFront& inFront, KeyboardState, std::vector<KeyEvent>&) {
                locker = inFront.locker;
                return true;
            });
        if (asked != KeyPost::sent || !locker || !locker->starts_with("xscreensaver"))
            return asked;
        lateModifiers_ = true;
        // Bound one at a time as the characters go out: the entry's own map changes.
        screen_->setSpareKeys(spare_.unusedKeys());
        const auto until = std::chrono::steady_clock::now() + kDialogComesUp;
        screen_->nudgePointer();
        while (!screen_->programWindowUp("xscreensaver-auth") &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(kDialogPoll);
        return KeyPost::sent;
    }

    static void tap(std::uint32_t keycode, std::vector<KeyEvent>& events)
    {
        events.emplace_back(keycode, true);
        events.emplace_back(keycode, false);
    }

    bool modifier(std::uint32_t keycode, bool down, std::vector<KeyEvent>& events)
    {
        if (!keycode)
            return false;
        events.emplace_back(keycode, down);
        if (down)
            held_.push_back(keycode);
        return true;
    }

    KeyPost releaseModifiers()
    {
        const auto released =
            step([&](const X11LockScreen::InFront&, KeyboardState, std::vector<KeyEvent>& events) {
                for (auto it = held_.rbegin(); it != held_.rend(); ++it)
                    events.emplace_back(*it, false);
                return true;
            });
        if (released == KeyPost::sent)
            held_.clear();
        return released;
    }

    // `make` fills in the key events, inside the step, for the lock screen in front and the
    // keyboard's state there.
    template <typename Make> KeyPost step(Make make)
    {
        bool othersTyping = false;
        bool keymapChanged = false;
        const auto result = screen_->step(
            facts_, [&](const X11LockScreen::InFront& inFront, std::vector<KeyEvent>& events) {
                // Every press the server saw since the entry began, less the entry's own.
                if (inFront.keyPresses - pressesBefore_ > pressesSent_) {
                    othersTyping = true;
                    return false;
                }
                // The keys were read from another map.
                if (inFront.keymapChanges != keymapBefore_) {
                    keymapChanged = true;
                    return false;
                }
                // Nothing of the keyboard changes before a key may go out.
                const auto state = locks_.hold(typingState(), heldMods());
                if (!state || !make(inFront, *state, events))
                    return false;
                for (const auto& [keycode, down] : events)
                    pressesSent_ += down ? 1 : 0;
                return true;
            });
        if (othersTyping)
            return KeyPost::othersTyping;
        if (keymapChanged)
            return KeyPost::keymapChanged;
        return postOf(result);
    }

    static KeyPost postOf(X11LockScreen::Step result)
    {
        switch (result) {
        case X11LockScreen::Step::sent:
            return KeyPost::sent;
        case X11LockScreen::Step::notInFront:
            return KeyPost::notInFront;
        case X11LockScreen::Step::failed:
            return KeyPost::failed;
        case X11LockScreen::Step::connectionLost:
            return KeyPost::connectionLost;
        }
        return KeyPost::failed;
    }

    std::shared_ptr<X11LockScreen> screen_;
    std::unique_ptr<XkbKeyMap> map_;
    const LockScreenFacts& facts_;
    X11KeyboardLocks locks_;
    std::optional<KeyboardState> typing_;
    const std::uint64_t pressesBefore_;
    std::uint64_t pressesSent_ = 0;
    const std::uint64_t keymapBefore_;
    bool lockerWithoutKeyboard_ = false;
    bool heldByAnEndedProcess_ = false;
    // Modifiers the entry holds down between the steps of a stroke.
    std::vector<std::uint32_t> held_;
    // The lock screen asks for the modifiers when it gets round to a key: spare keys instead.
    bool lateModifiers_ = false;
    std::chrono::steady_clock::time_point spareTapped_;
    X11SpareKeys spare_{screen_->connection()};
};

class XTestKeyInput final : public KeyInput {
public:
    explicit XTestKeyInput(std::shared_ptr<X11LockScreen> screen) : screen_(std::move(screen)) {}

    bool permitted() override { return true; }

    bool postMouseNudge() override { return screen_->nudgePointer(); }

    std::unique_ptr<KeyEntry> beginEntry(const LockScreenFacts& facts) override
    {
        // Counted before the map is read: a change between the two stops the entry.
        const std::uint64_t keymapChanges = screen_->keymapChanges();
        std::int32_t device = -1;
        auto map = XkbKeyMap::fromServer(screen_->connection(), &device);
        if (!map)
            return nullptr;
        return std::make_unique<XTestEntry>(screen_, std::move(map), device, keymapChanges, facts);
    }

private:
    std::shared_ptr<X11LockScreen> screen_;
};

} // namespace

std::unique_ptr<KeyInput> makeXTestKeyInput(std::shared_ptr<X11LockScreen> display)
{
    if (!display)
        return nullptr;
    return std::make_unique<XTestKeyInput>(std::move(display));
}

} // namespace kestran
