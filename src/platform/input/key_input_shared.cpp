#include "platform/input/input_backends.h"
#include "platform/session/linux_session.h"

#include <chrono>
#include <thread>

namespace kestran {

namespace {

// No way to post input: nothing is permitted and every post fails.
class NoKeyInput final : public KeyInput {
public:
    bool permitted() override { return false; }
    bool postMouseNudge() override { return false; }
    std::unique_ptr<KeyEntry> beginEntry(const LockScreenFacts&) override { return nullptr; }
};

constexpr int kClearingBackspaces = 64;
constexpr auto kBetweenBackspaces = std::chrono::milliseconds(12);
constexpr auto kAfterSelectAll = std::chrono::milliseconds(30);

} // namespace

KeyPost clearByBackspaces(KeyEntry& entry)
{
    for (int i = 0; i < kClearingBackspaces; ++i) {
        if (const auto posted = entry.postKey(NamedKey::backspace); posted != KeyPost::sent)
            return posted;
        std::this_thread::sleep_for(kBetweenBackspaces);
    }
    return KeyPost::sent;
}

KeyPost deleteSelection(KeyEntry& entry)
{
    std::this_thread::sleep_for(kAfterSelectAll);
    return entry.postKey(NamedKey::backspace);
}

// On X11 every check of the lock screen is made on this session's display, so the keys go there
// too: uinput keys would reach whatever is in front of the seat.
std::unique_ptr<KeyInput> makeSessionKeyInput(std::shared_ptr<X11LockScreen> x11,
                                              const UinputPlaces& uinput)
{
    if (waylandSession())
        return makeUinputKeyInput(uinput);
    if (auto xtest = makeXTestKeyInput(std::move(x11)))
        return xtest;
    return std::make_unique<NoKeyInput>();
}

} // namespace kestran
