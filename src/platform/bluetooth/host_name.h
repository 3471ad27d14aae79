#pragma once

#include <string>

namespace kestran {

// The computer's host name; empty when the system has none.
std::string localHostName();

} // namespace kestran
