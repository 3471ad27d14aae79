#pragma once

#include <string>

namespace kestran {

// `value` with `decimals` digits after a dot, whatever LC_NUMERIC says: for the log and the wire.
std::string fixedText(double value, int decimals);

} // namespace kestran
