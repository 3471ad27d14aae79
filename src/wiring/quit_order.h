#pragma once

namespace kestran {

// Main thread, at start, before anything else uses them: makes the shared objects that own a
// thread or a queue in the order written there. Function-local statics go in the reverse order
// of their making, so at exit each goes after everything whose work uses it.
void makeSharedWorkers();

// Main thread, once the event loop has ended and the windows are gone: stops the work of those
// objects in the order written there and waits for it, the log last. False when some work did
// not end in time (a keyring or an X server that does not answer, a model file that never ends):
// then the process has to end at once (std::_Exit), since its exit would wait on that work.
bool stopSharedWorkers();
// What of that a signal handler may do at once, before the loop ends: the password entry stops
// before its next key.
void stopSharedWorkersAtOnce();

} // namespace kestran
