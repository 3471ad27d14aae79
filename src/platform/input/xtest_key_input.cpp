#include "platform/input/input_backends.h"
#include "platform/input/xkb_key_map.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <mutex>
#include <vector>

namespace kestran {

namespace {

// The layout names the server was configured with, from its root window.
XkbKeyMap::Names serverNames(Display* display)
{
    XkbKeyMap::Names names;
    const Atom property = XInternAtom(display, "_XKB_RULES_NAMES", True);
    if (property == None)
        return names;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False, XA_STRING,
                           &type, &format, &count, &after, &data) != Success ||
        !data)
        return names;
    std::vector<std::string> parts(1);
    for (unsigned long i = 0; i < count; ++i) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back() += char(data[i]);
    }
    XFree(data);
    parts.resize(5);
    return {parts[0], parts[1], parts[2], parts[3], parts[4]};
}

class XTestKeyInput final : public KeyInput {
public:
    XTestKeyInput(Display* display, std::unique_ptr<XkbKeyMap> map)
        : display_(display), map_(std::move(map))
    {}
    ~XTestKeyInput() override { XCloseDisplay(display_); }

    bool permitted() override { return true; }

    bool postMouseNudge() override
    {
        std::lock_guard lock(mutex_);
        const bool ok = XTestFakeRelativeMotionEvent(display_, 1, 0, CurrentTime) &&
                        XTestFakeRelativeMotionEvent(display_, -1, 0, CurrentTime);
        XSync(display_, False);
        return ok;
    }

    bool postKey(NamedKey key, bool withControl) override
    {
        const unsigned code = key == NamedKey::a           ? keycode("AC01", XK_a)
                              : key == NamedKey::backspace ? keycode(nullptr, XK_BackSpace)
                                                           : keycode(nullptr, XK_Return);
        const unsigned control = keycode(nullptr, XK_Control_L);
        if (!code || (withControl && !control))
            return false;
        std::lock_guard lock(mutex_);
        bool ok = true;
        if (withControl)
            ok = XTestFakeKeyEvent(display_, control, True, CurrentTime);
        ok = ok && XTestFakeKeyEvent(display_, code, True, CurrentTime) &&
             XTestFakeKeyEvent(display_, code, False, CurrentTime);
        if (withControl)
            ok = XTestFakeKeyEvent(display_, control, False, CurrentTime) && ok;
        XSync(display_, False);
        return ok;
    }

    bool canType(char32_t codePoint) override { return stroke(codePoint).has_value(); }

    bool postCharacter(char32_t codePoint) override
    {
        const auto s = stroke(codePoint);
        if (!s || (s->shift && !map_->shiftKey()) || (s->level3 && !map_->level3Key()))
            return false;
        std::lock_guard lock(mutex_);
        bool ok = true;
        if (s->shift)
            ok = XTestFakeKeyEvent(display_, map_->shiftKey(), True, CurrentTime);
        if (s->level3)
            ok = ok && XTestFakeKeyEvent(display_, map_->level3Key(), True, CurrentTime);
        ok = ok && XTestFakeKeyEvent(display_, s->keycode, True, CurrentTime) &&
             XTestFakeKeyEvent(display_, s->keycode, False, CurrentTime);
        if (s->level3)
            ok = XTestFakeKeyEvent(display_, map_->level3Key(), False, CurrentTime) && ok;
        if (s->shift)
            ok = XTestFakeKeyEvent(display_, map_->shiftKey(), False, CurrentTime) && ok;
        XSync(display_, False);
        return ok;
    }

private:
    // The layout group in use right now.
    std::uint32_t group()
    {
        std::lock_guard lock(mutex_);
        XkbStateRec state{};
        return XkbGetState(display_, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    }

    std::optional<KeyStroke> stroke(char32_t codePoint)
    {
        return map_ ? map_->strokeFor(codePoint, group()) : std::nullopt;
    }

    unsigned keycode(const char* xkbName, KeySym fallback)
    {
        if (map_ && xkbName)
            if (auto kc = map_->keyNamed(xkbName))
                return kc;
        std::lock_guard lock(mutex_);
        return XKeysymToKeycode(display_, fallback);
    }

    std::mutex mutex_;
    Display* display_;
    std::unique_ptr<XkbKeyMap> map_;
};

} // namespace

std::unique_ptr<KeyInput> makeXTestKeyInput(const std::string& displayName)
{
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display)
        return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    auto map = XkbKeyMap::compile(serverNames(display));
    return std::make_unique<XTestKeyInput>(display, std::move(map));
}

} // namespace kestran
