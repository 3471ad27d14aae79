#pragma once

#include "base/signal.h"

#include <cstdint>

namespace kestran {

// Where the Android setup stands: 1 install, 2 pair, 3 done, and how many phones were paired
// when the pair step began. It outlives the sheet, so that a rebuilt or reopened sheet resumes;
// only the phone tab's Android button starts it over. Main thread only.
class AndroidFlow {
public:
    // The program's, as its owner made it.
    static AndroidFlow& shared();

    Signal<> willChange;
    Published<std::int64_t> step{&willChange, 1};
    std::int64_t phonesBefore = 0;
};

} // namespace kestran
