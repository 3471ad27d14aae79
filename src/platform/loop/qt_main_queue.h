#pragma once

#include "platform/loop/main_queue.h"

#include <memory>

namespace kestran {

class Clock;

// A main queue on the Qt event loop of the application's main thread; deadlines are read from
// `clock`. `MainQueue::shared()` is the one made with the system clock.
std::unique_ptr<MainQueue> makeQtMainQueue(Clock& clock);

} // namespace kestran
