#pragma once

#include "app/log.h"
#include "base/made.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/qt_main_queue.h"

#include <memory>
#include <optional>

namespace kestran {

// The clock, main queue and log that the program's owner makes, for a test whose objects still
// reach them through their lookups: the system's clock, a queue on the Qt loop and a log kept in
// memory, registered as the owner registers its own. Made after the application object.
struct OwnerServices {
    SystemClock clock;
    std::unique_ptr<MainQueue> main = makeQtMainQueue(clock);
    Log log{std::nullopt, clock, *main, *main};
    Made<Clock> madeClock{clock};
    Made<MainQueue> madeMain{*main};
    Made<Log> madeLog{log};
};

} // namespace kestran
