#pragma once

#include <string>

namespace kestran {

// The "--selftest" run on the program built for it: the system's backends, the settings read and
// never written, the log in memory only and a keychain that holds nothing and answers at once.
// It leaves nothing behind but its pictures in `directory` and its printed lines. Main thread,
// with the application object made. Ends the process at once when the program's work does not
// end in time, as a run does.
void runSelfTest(const std::string& directory);

} // namespace kestran
