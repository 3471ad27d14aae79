#pragma once

#include "unlock/face_scanner.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

// One unlock attempt, shared by its own answer handlers only. Answers that arrive while its
// proofs are still being started wait in `held`, so that the attempt is decided once, on the
// answers of every proof it started.
struct AttemptRecord {
    std::uint64_t lockPeriod = 0;
    bool isAuto = false;

    bool starting = true;
    bool finished = false;
    // Dropped by an unlock or by a manual attempt that replaced it: its answers no longer count.
    bool abandoned = false;

    int started = 0;
    int pending = 0;
    std::vector<std::string> reasons;
    int countedFailures = 0;
    // Every reason so far is a face scan that saw nobody.
    bool onlyNobodySeen = true;
    std::optional<std::string> hudMessage;

    std::unique_ptr<FaceScanner::Scan> scan;
    std::vector<std::function<void()>> held;
};

} // namespace kestran
