#include "platform/input/input_backends.h"
#include "platform/input/xkb_key_map.h"
#include "platform/session/lock_screen_facts.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace kestran {

namespace {

// XKB key codes are evdev codes shifted by 8.
constexpr std::uint32_t kXkbOffset = 8;

class UinputKeyInput final : public KeyInput {
    // The compositor's lock screen is in this session: a key goes out while the session is in
    // front of its seat and LockedHint says the lock screen is up.
    class Entry final : public KeyEntry {
    public:
        Entry(UinputKeyInput& input, const LockScreenFacts& facts) : input_(input), facts_(facts) {}
        bool canType(const std::u32string& text) override
        {
            for (char32_t cp : text) {
                if (!input_.map_->strokeFor(cp))
                    return false;
            }
            return true;
        }
        bool canSelectAll() override { return input_.map_->strokeFor(U'a').has_value(); }
        KeyPost postSelectAll() override
        {
            const auto a = input_.map_->strokeFor(U'a');
            return a ? checked([&] { return input_.tap(*a, true); }) : KeyPost::failed;
        }
        KeyPost postKey(NamedKey key) override
        {
            const int code = key == NamedKey::backspace ? KEY_BACKSPACE : KEY_ENTER;
            return checked([&] { return input_.tapCode(code); });
        }
        KeyPost postCharacter(char32_t codePoint) override
        {
            const auto stroke = input_.map_->strokeFor(codePoint);
            return stroke ? checked([&] { return input_.tap(*stroke, false); }) : KeyPost::failed;
        }

    private:
        template <typename Post> KeyPost checked(Post post)
        {
            if (!facts_.sessionActive() || !facts_.lockedHint())
                return KeyPost::notInFront;
            return post() ? KeyPost::sent : KeyPost::failed;
        }
        UinputKeyInput& input_;
        const LockScreenFacts& facts_;
    };

public:
    UinputKeyInput(int fd, std::unique_ptr<XkbKeyMap> map) : fd_(fd), map_(std::move(map)) {}
    ~UinputKeyInput() override
    {
        ioctl(fd_, UI_DEV_DESTROY);
        close(fd_);
    }

    bool permitted() override { return true; }

    bool postMouseNudge() override
    {
        std::lock_guard lock(mutex_);
        return emit(EV_REL, REL_X, 1) && sync() && emit(EV_REL, REL_X, -1) && sync();
    }

    std::unique_ptr<KeyEntry> beginEntry(const LockScreenFacts& facts) override
    {
        if (!map_)
            return nullptr;
        return std::make_unique<Entry>(*this, facts);
    }

private:
    bool tapCode(int code)
    {
        std::lock_guard lock(mutex_);
        return press(code, 1) && press(code, 0);
    }

    bool tap(const KeyStroke& stroke, bool withControl)
    {
        const int shift = int(map_->shiftKey()) - int(kXkbOffset);
        const int level3 = int(map_->level3Key()) - int(kXkbOffset);
        const int key = int(stroke.keycode) - int(kXkbOffset);
        std::lock_guard lock(mutex_);
        bool ok = true;
        if (withControl)
            ok = press(KEY_LEFTCTRL, 1);
        if (stroke.shift)
            ok = ok && press(shift, 1);
        if (stroke.level3)
            ok = ok && press(level3, 1);
        ok = ok && press(key, 1) && press(key, 0);
        // Modifiers are released even after a failure so that no key stays held.
        if (stroke.level3)
            ok = press(level3, 0) && ok;
        if (stroke.shift)
            ok = press(shift, 0) && ok;
        if (withControl)
            ok = press(KEY_LEFTCTRL, 0) && ok;
        return ok;
    }

    bool emit(int type, int code, int value)
    {
        input_event event{};
        event.type = type;
        event.code = code;
        event.value = value;
        return write(fd_, &event, sizeof event) == sizeof event;
    }
    bool sync() { return emit(EV_SYN, SYN_REPORT, 0); }
    bool press(int code, int value) { return code > 0 && emit(EV_KEY, code, value) && sync(); }

    std::mutex mutex_;
    int fd_;
    std::unique_ptr<XkbKeyMap> map_;
};

} // namespace

std::unique_ptr<KeyInput> makeUinputKeyInput()
{
    const int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0 &&
              ioctl(fd, UI_SET_EVBIT, EV_REL) == 0 && ioctl(fd, UI_SET_RELBIT, REL_X) == 0 &&
              ioctl(fd, UI_SET_RELBIT, REL_Y) == 0 && ioctl(fd, UI_SET_KEYBIT, BTN_LEFT) == 0;
    for (int key = KEY_ESC; ok && key <= KEY_MICMUTE; ++key)
        ok = ioctl(fd, UI_SET_KEYBIT, key) == 0;
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1209;
    setup.id.product = 0x4b53;
    std::strncpy(setup.name, "KESTRAN virtual keyboard", UINPUT_MAX_NAME_SIZE - 1);
    if (!ok || ioctl(fd, UI_DEV_SETUP, &setup) != 0 || ioctl(fd, UI_DEV_CREATE) != 0) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<UinputKeyInput>(fd, XkbKeyMap::compile(systemKeyboardNames()));
}

} // namespace kestran
