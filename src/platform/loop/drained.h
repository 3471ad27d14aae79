#pragma once

#include "platform/loop/executor.h"

namespace kestran {

// Whether `queue` ran every task posted to it before this call, waiting at most `seconds`: for an
// exit that must not wait on work that may never end.
bool drained(Executor& queue, double seconds);

} // namespace kestran
