#pragma once

#include "app/enroll_dir.h"
#include "base/signal.h"

#include <optional>
#include <string>

namespace kestran {

// What the status panel's view draws from; one model for every panel of the process. Changed on
// the main thread only.
class LockHUDModel {
public:
    enum class Phase { scanning, success, fail };

    // `start` is on the uptime clock, like every elapsed time of the animations.
    explicit LockHUDModel(double start) : start(&willChange, start) {}
    LockHUDModel(const LockHUDModel&) = delete;
    LockHUDModel& operator=(const LockHUDModel&) = delete;

    Signal<> willChange;
    Published<Phase> phase{&willChange, Phase::scanning};
    Published<double> start;
    Published<std::optional<EnrollDir>> challenge{&willChange, std::nullopt};
    Published<std::optional<std::string>> message{&willChange, std::nullopt};
};

} // namespace kestran
