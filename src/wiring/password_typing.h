#pragma once

#include "platform/loop/serial_queue.h"
#include "unlock/unlocker.h"

namespace kestran {

// The application's password entry and the queue it types on, made and ended together. The
// queue's thread runs the entry's work, so the entry is stopped and the thread joined before
// either goes. The keyboard is put back when an entry's keys end, on that thread.
class PasswordTyping {
public:
    // The entry pauses between its keys by sleeping on its own thread.
    PasswordTyping(Clock& clock, MainQueue& main, Session& session, LockUI& lockUI, KeyInput& input,
                   Log& log, std::function<KCResult()> readPassword);
    ~PasswordTyping();
    PasswordTyping(const PasswordTyping&) = delete;
    PasswordTyping& operator=(const PasswordTyping&) = delete;

    Unlocker& unlocker() { return unlocker_; }
    // Main thread, at quit: stops the entry before its next key and joins its typing thread once
    // the entry has put the keyboard back. False when the entry did not end within `seconds` (a
    // keyring or an X server that does not answer): the thread is left running.
    bool stop(double seconds);
    // The same, waiting however long the entry takes to end. Idempotent.
    void end();

private:
    SerialQueue typing_{"kestran.typing"};
    Unlocker unlocker_;
};

} // namespace kestran
