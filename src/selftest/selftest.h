#pragma once

#include <string>

namespace kestran {

// The "--selftest" run: pictures of the interface and checks of the face geometry, written to
// `directory`, one printed line per result. Main thread, without the event loop; it never fails.
void selfTest(const std::string& directory);

} // namespace kestran
