#pragma once

#include "platform/loop/main_queue.h"

#include <memory>

namespace kestran {

class Clock;

// A main queue on the Qt event loop of the application's main thread; deadlines are read from
// `clock`. Made after the application object and destroyed before it.
std::unique_ptr<MainQueue> makeQtMainQueue(Clock& clock);

} // namespace kestran
