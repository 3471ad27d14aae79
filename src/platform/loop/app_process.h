#pragma once

#include <functional>

namespace kestran {

// Keeps the process out of core dumps, as ssh-agent does: it holds the login password during an
// entry. The process is then not dumpable, so that no core file is written and no other process
// of the user may attach to it or read its memory. Call it first in main.
void keepOutOfCoreDumps();

// From the next turn of the Qt event loop on: SIGTERM (the session ending, systemd, kill), SIGINT
// (Control-C) and SIGHUP (the terminal closed) end the loop as the Quit menu item does, after
// `received` with the signal's name on the main thread. The handler itself runs `atOnce`, which
// may do only what a signal handler may (store to a lock-free atomic), and writes to a pipe that
// the loop reads. Call it once, with the application made.
void quitOnTerminationSignals(void (*atOnce)(), std::function<void(const char* name)> received);

} // namespace kestran
