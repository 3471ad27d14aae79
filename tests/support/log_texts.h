#pragma once

#include "app/log.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kestran {

// The texts of the log's lines from line `from` on, without their time stamps.
std::vector<std::string> logTexts(const Log& log, std::size_t from = 0);

// The texts of the lines after the first `seen`; `seen` then counts every line.
std::vector<std::string> newLogTexts(const Log& log, std::size_t& seen);

} // namespace kestran
