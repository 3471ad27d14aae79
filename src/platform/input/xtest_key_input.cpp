#include "platform/input/input_backends.h"
#include "platform/input/x11_keyboard_locks.h"
#include "platform/input/xkb_key_map.h"
#include "platform/session/x11_lock_screen.h"
#include "platform/session/x11_reply.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kestran {

namespace {

xcb_connection_t* connect(const std::string& name, xcb_window_t* root)
{
    int screen = 0;
    xcb_connection_t* c = xcb_connect(name.empty() ? nullptr : name.c_str(), &screen);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && it.rem > 0; ++i)
        xcb_screen_next(&it);
    const auto* xtest = xcb_get_extension_data(c, &xcb_test_id);
    if (it.rem == 0 || !xtest || !xtest->present) {
        xcb_disconnect(c);
        return nullptr;
    }
    *root = it.data->root;
    return c;
}

struct Connection {
    xcb_connection_t* c = nullptr;
    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }
};

// A key press or release, in XKB key codes.
using KeyEvent = std::pair<std::uint32_t, bool>;

// One entry on a connection of its own, with the server's keymap read when it begins. Each key
// goes out as one step with its check: the server is grabbed, so that no other client can change
// anything, the lock screen is asked of the server, the key's press and release (with the
// modifiers it needs) are faked, and the server is let go. The entry types with Caps Lock off,
// and with Num Lock or another group where the text needs them; what it changed is put back when
// it ends.
class XTestEntry final : public KeyEntry {
public:
    XTestEntry(xcb_connection_t* c, xcb_window_t root, std::unique_ptr<XkbKeyMap> map,
               std::int32_t device, const LockScreenFacts& facts)
        : connection_{c}, c_(c), map_(std::move(map)), facts_(facts), lockScreen_(c, root),
          locks_(c, device, map_->layoutCount())
    {}

    bool canType(const std::u32string& text) override
    {
        typing_ = map_->stateToType(text, locks_.now().value_or(KeyboardState{}));
        return typing_.has_value();
    }

    bool canSelectAll() override { return map_->strokeFor(U'a', typingState()).has_value(); }

    KeyPost postSelectAll() override
    {
        const std::uint32_t control = map_->keyFor(XKB_KEY_Control_L);
        if (!control)
            return KeyPost::failed;
        return step([&](KeyboardState state, std::vector<KeyEvent>& events) {
            const auto a = map_->strokeFor(U'a', state);
            if (!a)
                return false;
            events.emplace_back(control, true);
            press(*a, events);
            events.emplace_back(control, false);
            return true;
        });
    }

    KeyPost postKey(NamedKey key) override
    {
        const std::uint32_t code =
            map_->keyFor(key == NamedKey::backspace ? XKB_KEY_BackSpace : XKB_KEY_Return);
        if (!code)
            return KeyPost::failed;
        return step([&](KeyboardState, std::vector<KeyEvent>& events) {
            events.emplace_back(code, true);
            events.emplace_back(code, false);
            return true;
        });
    }

    KeyPost postCharacter(char32_t codePoint) override
    {
        return step([&](KeyboardState state, std::vector<KeyEvent>& events) {
            const auto stroke = map_->strokeFor(codePoint, state);
            if (!stroke)
                return false;
            press(*stroke, events);
            return true;
        });
    }

private:
    // Chosen for the text by canType; else the keyboard's own with Caps Lock off.
    KeyboardState typingState()
    {
        if (!typing_)
            typing_ = map_->stateToType(U"", locks_.now().value_or(KeyboardState{}));
        return *typing_;
    }

    // Caps Lock is always the entry's to turn off; Num Lock only where it has to be on.
    std::uint32_t heldMods()
    {
        return map_->capsLockMask() | (typingState().lockedMods & map_->numLockMask());
    }

    void press(const KeyStroke& stroke, std::vector<KeyEvent>& events) const
    {
        if (stroke.shift)
            events.emplace_back(map_->shiftKey(), true);
        if (stroke.level3)
            events.emplace_back(map_->level3Key(), true);
        events.emplace_back(stroke.keycode, true);
        events.emplace_back(stroke.keycode, false);
        if (stroke.level3)
            events.emplace_back(map_->level3Key(), false);
        if (stroke.shift)
            events.emplace_back(map_->shiftKey(), false);
    }

    // `make` fills in the key events, inside the grab, for the keyboard's state there.
    template <typename Make> KeyPost step(Make make)
    {
        std::vector<KeyEvent> events;
        xcb_grab_server(c_);
        const bool inFront = lockScreen_.inFront(facts_);
        bool made = false;
        if (inFront) {
            // Nothing of the keyboard changes before a key may go out.
            const auto state = locks_.hold(typingState(), heldMods());
            made = state && make(*state, events);
        }
        for (const auto& [keycode, down] : events)
            xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, std::uint8_t(keycode),
                                XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_ungrab_server(c_);
        // The reply comes once the server has taken every request before it.
        const bool delivered =
            x11Reply(c_, xcb_get_input_focus(c_), &xcb_get_input_focus_reply) != nullptr;
        if (xcb_connection_has_error(c_))
            return KeyPost::connectionLost;
        if (!inFront)
            return KeyPost::notInFront;
        return made && delivered ? KeyPost::sent : KeyPost::failed;
    }

    // Declared first, so that it closes after the locks are put back.
    Connection connection_;
    xcb_connection_t* c_;
    std::unique_ptr<XkbKeyMap> map_;
    const LockScreenFacts& facts_;
    X11LockScreen lockScreen_;
    X11KeyboardLocks locks_;
    std::optional<KeyboardState> typing_;
};

class XTestKeyInput final : public KeyInput {
public:
    XTestKeyInput(std::string displayName, xcb_connection_t* pointer)
        : displayName_(std::move(displayName)), pointer_(pointer)
    {}
    ~XTestKeyInput() override { xcb_disconnect(pointer_); }

    bool permitted() override { return true; }

    bool postMouseNudge() override
    {
        std::lock_guard lock(mutex_);
        // Relative motion: one pixel and back. Nothing waits for the server.
        xcb_test_fake_input(pointer_, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE, 1, 0, 0);
        xcb_test_fake_input(pointer_, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE, -1, 0, 0);
        return xcb_flush(pointer_) > 0;
    }

    std::unique_ptr<KeyEntry> beginEntry(const LockScreenFacts& facts) override
    {
        xcb_window_t root = 0;
        Connection connection{connect(displayName_, &root)};
        if (!connection.c)
            return nullptr;
        std::int32_t device = -1;
        auto map = XkbKeyMap::fromServer(connection.c, &device);
        if (!map)
            return nullptr;
        return std::make_unique<XTestEntry>(std::exchange(connection.c, nullptr), root,
                                            std::move(map), device, facts);
    }

private:
    std::string displayName_;
    std::mutex mutex_;
    xcb_connection_t* pointer_;
};

} // namespace

std::unique_ptr<KeyInput> makeXTestKeyInput(const std::string& displayName)
{
    xcb_window_t root = 0;
    xcb_connection_t* pointer = connect(displayName, &root);
    if (!pointer)
        return nullptr;
    return std::make_unique<XTestKeyInput>(displayName, pointer);
}

} // namespace kestran
