// The application's password entry on the real session, lock-screen window, key input, log and
// password store; it types on a queue of its own.
#include "app/log.h"
#include "app/password_store.h"
#include "platform/input/key_input.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/serial_queue.h"
#include "platform/session/lock_ui.h"
#include "platform/session/session.h"
#include "unlock/unlocker.h"

#include <chrono>
#include <thread>

namespace kestran {

Unlocker& Unlocker::shared()
{
    static SerialQueue typing("kestran.typing");
    static Unlocker unlocker(UnlockerServices{
        Clock::system(), MainQueue::shared(), typing, Session::shared(), LockUI::shared(),
        KeyInput::shared(),
        [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); },
        Log::shared(), [] { return PasswordStore::read(false); }});
    return unlocker;
}

} // namespace kestran
