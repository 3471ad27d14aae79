#include "selftest/selftest_sandbox.h"

#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"

#include <optional>

namespace kestran {

// Without a file the log never uses its file queue.
SelfTestSandbox::SelfTestSandbox()
    : settings_(UserDefaults::defaultPath(), UserDefaults::Access::readOnly),
      log_(std::nullopt, Clock::system(), MainQueue::shared(), MainQueue::shared())
{
    UserDefaults::install(&settings_);
    Log::install(&log_);
}

SelfTestSandbox::~SelfTestSandbox()
{
    Log::install(nullptr);
    UserDefaults::install(nullptr);
}

} // namespace kestran
