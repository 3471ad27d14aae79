#pragma once

namespace kestran {

// Main thread, at quit: stops the application's password entry before its next key and joins
// its typing thread once the entry has put the keyboard back. False when the entry did not end
// within `seconds` (a keyring or an X server that does not answer): the thread is left running.
bool stopPasswordEntry(double seconds);
// The same stop, without the wait, from a signal handler: a store to a lock-free atomic, and
// nothing at all before the entry is made.
void stopPasswordEntryAtOnce();

} // namespace kestran
