#include "platform/input/input_backends.h"
#include "platform/input/xkb_key_map.h"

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

    bool postKey(NamedKey key, bool withControl) override
    {
        const int code = key == NamedKey::a           ? KEY_A
                         : key == NamedKey::backspace ? KEY_BACKSPACE
                                                      : KEY_ENTER;
        std::lock_guard lock(mutex_);
        if (withControl && !press(KEY_LEFTCTRL, 1))
            return false;
        const bool ok = press(code, 1) && press(code, 0);
        return (!withControl || press(KEY_LEFTCTRL, 0)) && ok;
    }

    bool canType(char32_t codePoint) override
    {
        return map_ && map_->strokeFor(codePoint).has_value();
    }

    bool postCharacter(char32_t codePoint) override
    {
        if (!map_)
            return false;
        const auto stroke = map_->strokeFor(codePoint);
        if (!stroke)
            return false;
        const int shift = int(map_->shiftKey()) - int(kXkbOffset);
        const int level3 = int(map_->level3Key()) - int(kXkbOffset);
        const int key = int(stroke->keycode) - int(kXkbOffset);
        std::lock_guard lock(mutex_);
        bool ok = true;
        if (stroke->shift)
            ok = ok && press(shift, 1);
        if (stroke->level3)
            ok = ok && press(level3, 1);
        ok = ok && press(key, 1) && press(key, 0);
        // Modifiers are released even after a failure so that no key stays held.
        if (stroke->level3)
            ok = press(level3, 0) && ok;
        if (stroke->shift)
            ok = press(shift, 0) && ok;
        return ok;
    }

private:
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
