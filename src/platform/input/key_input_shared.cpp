#include "platform/input/input_backends.h"

#include <cstdlib>

namespace kestran {

namespace {

// No way to post input: nothing is permitted and every post fails.
class NoKeyInput final : public KeyInput {
public:
    bool permitted() override { return false; }
    bool postMouseNudge() override { return false; }
    bool postKey(NamedKey, bool) override { return false; }
    bool canType(char32_t) override { return false; }
    bool postCharacter(char32_t) override { return false; }
};

std::unique_ptr<KeyInput> makeSystemKeyInput()
{
    if (auto uinput = makeUinputKeyInput())
        return uinput;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(wayland && *wayland))
        if (auto xtest = makeXTestKeyInput())
            return xtest;
    return std::make_unique<NoKeyInput>();
}

} // namespace

KeyInput& KeyInput::shared()
{
    static const auto system = makeSystemKeyInput();
    return *system;
}

} // namespace kestran
