#include "platform/input/input_backends.h"
#include "platform/input/session_keyboard_layout.h"
#include "platform/input/xkb_key_map.h"
#include "platform/session/lock_screen_facts.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace kestran {

namespace {

// XKB key codes are evdev codes shifted by 8.
constexpr std::uint32_t kXkbOffset = 8;
// The keys the device declares, which compositors map; KEY_DOLLAR and KEY_EURO, above them, they
// drop.
constexpr int kFirstKey = KEY_ESC, kLastKey = KEY_MICMUTE;
// The compositor learns of a new device from udev and has to open it before the device's first
// event, which is lost otherwise; the kernel's own example waits this long. Events not yet read
// when the device goes are lost too.
constexpr auto kTakeDevice = std::chrono::seconds(1);
constexpr auto kReadLastEvents = std::chrono::milliseconds(300);

class KernelUinputDevice final : public UinputDevice {
public:
    explicit KernelUinputDevice(int fd) : fd_(fd) {}
    ~KernelUinputDevice() override
    {
        if (wrote_)
            std::this_thread::sleep_for(kReadLastEvents);
        ioctl(fd_, UI_DEV_DESTROY);
        close(fd_);
    }

    bool emit(std::uint16_t type, std::uint16_t code, std::int32_t value) override
    {
        input_event event{};
        event.type = type;
        event.code = code;
        event.value = value;
        wrote_ = true;
        return write(fd_, &event, sizeof event) == sizeof event;
    }

private:
    int fd_;
    bool wrote_ = false;
};

std::unique_ptr<UinputDevice> openKernelDevice(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
    for (int key = kFirstKey; ok && key <= kLastKey; ++key)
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
    std::this_thread::sleep_for(kTakeDevice);
    return std::make_unique<KernelUinputDevice>(fd);
}

// The compositor's lock screen is in this session: a key goes out while the session is the one
// in front of its seat and LockedHint says the lock screen is up. Without a device (the session
// was not in front when the entry began) no key goes out. The keys are those of the first group
// with Caps Lock as the lights showed it when the entry began.
class UinputEntry final : public KeyEntry {
public:
    UinputEntry(std::unique_ptr<XkbKeyMap> map, std::unique_ptr<UinputDevice> device,
                const LockScreenFacts& facts, std::optional<bool> capsLock)
        : map_(std::move(map)), device_(std::move(device)), facts_(facts),
          capsLock_(capsLock), state_{0, capsLock.value_or(false) ? map_->capsLockMask() : 0}
    {}

    // The compositor stands on one of several groups, which a new device cannot ask, and its
    // Caps Lock changes every letter: a wrong guess is a failed login.
    bool canType(const std::u32string& text) override
    {
        if (map_->layoutCount() > 1)
            why_ = Untypable::layoutGroupUnknown;
        else if (!capsLock_)
            why_ = Untypable::capsLockUnknown;
        else if (!std::all_of(text.begin(), text.end(),
                              [&](char32_t cp) { return map_->strokeFor(cp, state_).has_value(); }))
            why_ = Untypable::character;
        else
            return true;
        return false;
    }
    Untypable whyUntypable() const override { return why_; }
    bool lockScreenInFront() override
    {
        return device_ && facts_.waylandLockScreenInFront();
    }
    // The desktop's own dialog: its text selected and deleted; where no key types "a", one
    // character at a time.
    KeyPost postClearField() override
    {
        if (const auto a = map_->strokeFor(U'a', state_)) {
            const auto selected = checked([&] { return tap(*a, true); });
            return selected == KeyPost::sent ? deleteSelection(*this) : selected;
        }
        return clearByBackspaces(*this);
    }
    KeyPost postKey(NamedKey key) override
    {
        const int code = key == NamedKey::backspace ? KEY_BACKSPACE : KEY_ENTER;
        return checked([&] { return press(code, 1) && press(code, 0); });
    }
    KeyPost postCharacter(char32_t codePoint) override
    {
        const auto stroke = map_->strokeFor(codePoint, state_);
        return stroke ? checked([&] { return tap(*stroke, false); }) : KeyPost::failed;
    }

private:
    // The seat's front is read from the kernel at each key: a signal of a VT switch may still be
    // on its way while the keys would reach the console or the other session.
    template <typename Post> KeyPost checked(Post post)
    {
        if (!lockScreenInFront())
            return KeyPost::notInFront;
        return post() ? KeyPost::sent : KeyPost::failed;
    }

    bool tap(const KeyStroke& stroke, bool withControl)
    {
        const int shift = int(map_->shiftKey()) - int(kXkbOffset);
        const int level3 = int(map_->level3Key()) - int(kXkbOffset);
        const int key = int(stroke.keycode) - int(kXkbOffset);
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

    bool press(int code, int value)
    {
        return code >= kFirstKey && code <= kLastKey &&
               device_->emit(EV_KEY, std::uint16_t(code), value) &&
               device_->emit(EV_SYN, SYN_REPORT, 0);
    }

    std::unique_ptr<XkbKeyMap> map_;
    std::unique_ptr<UinputDevice> device_;
    const LockScreenFacts& facts_;
    std::optional<bool> capsLock_;
    KeyboardState state_;
    Untypable why_ = Untypable::character;
};

class UinputKeyInput final : public KeyInput {
public:
    explicit UinputKeyInput(UinputPlaces places) : places_(std::move(places))
    {
        if (!places_.open)
            places_.open = openKernelDevice;
    }

    bool permitted() override { return access(places_.devicePath.c_str(), W_OK) == 0; }

    // Nothing: a device made for the nudge would block until the compositor took it, and would
    // move the pointer of whatever session is in front. The session's declared activity wakes
    // the screen.
    bool postMouseNudge() override { return false; }

    std::unique_ptr<KeyEntry> beginEntry(const LockScreenFacts& facts) override
    {
        auto map =
            XkbKeyMap::compile(sessionKeyboardNames(places_.systemBus), kLastKey + kXkbOffset);
        if (!map)
            return nullptr;
        const auto capsLock = capsLockLit(places_.leds);
        // No device while another session or a console is in front: it would type there.
        if (!facts.sessionInFrontNow())
            return std::make_unique<UinputEntry>(std::move(map), nullptr, facts, capsLock);
        auto device = places_.open(places_.devicePath);
        if (!device)
            return nullptr;
        return std::make_unique<UinputEntry>(std::move(map), std::move(device), facts, capsLock);
    }

private:
    UinputPlaces places_;
};

} // namespace

std::unique_ptr<KeyInput> makeUinputKeyInput(const UinputPlaces& places)
{
    return std::make_unique<UinputKeyInput>(places);
}

} // namespace kestran
