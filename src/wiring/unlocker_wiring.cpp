// The application's password entry on the real session, lock-screen window, key input, log and
// password store; it types on a queue of its own.
#include "wiring/unlocker_wiring.h"

#include "app/log.h"
#include "app/password_store.h"
#include "platform/input/key_input.h"
#include "platform/loop/clock.h"
#include "platform/loop/drained.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/serial_queue.h"
#include "platform/session/lock_ui.h"
#include "platform/session/session.h"
#include "unlock/unlocker.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace kestran {

namespace {

// Set once the entry is made, cleared before it goes; read by a signal handler, which must not
// make it.
std::atomic<Unlocker*> madeUnlocker{nullptr};
static_assert(std::atomic<Unlocker*>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

// The entry and the queue it types on, made and ended together. The queue's thread runs the
// entry's work, so the entry is stopped and the thread joined before either goes: at quit, or
// here when the statics go (an exit() from inside a library). The keyboard is put back when an
// entry's keys end, on that thread.
struct PasswordEntry {
    SerialQueue typing{"kestran.typing"};
    Unlocker unlocker{UnlockerServices{
        Clock::system(), MainQueue::shared(), typing, Session::shared(), LockUI::shared(),
        KeyInput::shared(),
        [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); },
        Log::shared(), [] { return PasswordStore::read(false); }}};

    ~PasswordEntry()
    {
        madeUnlocker = nullptr;
        unlocker.stop();
        typing.stop();
    }
};

PasswordEntry& passwordEntry()
{
    static PasswordEntry entry;
    madeUnlocker = &entry.unlocker;
    return entry;
}

} // namespace

Unlocker& Unlocker::shared()
{
    return passwordEntry().unlocker;
}

void stopPasswordEntryAtOnce()
{
    if (Unlocker* unlocker = madeUnlocker.load())
        unlocker->stop();
}

bool stopPasswordEntry(double seconds)
{
    PasswordEntry& entry = passwordEntry();
    entry.unlocker.stop();
    if (!drained(entry.typing, seconds))
        return false;
    entry.typing.stop();
    return true;
}

} // namespace kestran
