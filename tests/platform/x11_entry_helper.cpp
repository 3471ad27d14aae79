// A password entry in a process of its own, for what a kill in the middle of it leaves behind:
// the X11 key input watches DISPLAY ("watching" once it does: a locker's grab counts only when
// seen to begin), waits up to 30 s for a lock screen in front (a known locker, with the session
// taken as the active one), types TEXT into it, prints "key N" once the N-th key has gone out
// (0: the field emptied), and then waits to be killed.
// Usage: x11_entry_helper DISPLAY TEXT
#include "base/utf8.h"
#include "platform/input/input_backends.h"
#include "platform/input/key_input.h"
#include "platform/session/lock_screen_facts.h"
#include "platform/session/x11_lock_screen.h"

#include <unistd.h>

#include <cstdio>

namespace {

class ActiveSession final : public kestran::LockScreenFacts {
public:
    bool sessionActive() const override { return true; }
    bool lockedHint() const override { return false; }
    bool sessionInFrontNow() const override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    using kestran::KeyPost;
    if (argc != 3)
        return 2;
    const auto text = kestran::decodeUtf8(argv[2]);
    auto input = kestran::makeXTestKeyInput(kestran::X11LockScreen::open(argv[1]));
    if (!text || !input)
        return 1;
    std::printf("watching\n");
    std::fflush(stdout);
    ActiveSession facts;
    auto entry = input->beginEntry(facts);
    for (int look = 0; entry && look < 600 && !entry->lockScreenInFront(); ++look)
        usleep(50000);
    if (!entry || !entry->canType(*text) || entry->postClearField() != KeyPost::sent)
        return 1;
    std::printf("key 0\n");
    std::fflush(stdout);
    int sent = 0;
    for (const char32_t c : *text) {
        if (entry->postCharacter(c) != KeyPost::sent)
            return 1;
        std::printf("key %d\n", ++sent);
        std::fflush(stdout);
    }
    while (true)
        pause();
}
