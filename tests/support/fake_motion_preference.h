#pragma once

#include "platform/motion/motion_preference.h"

namespace kestran {

// The desktop's reduce-motion wish as the test sets it; counts the reads.
class FakeMotionPreference final : public MotionPreference {
public:
    bool reduce = false;
    mutable int reads = 0;
    bool reduceMotion() const override
    {
        ++reads;
        return reduce;
    }
};

} // namespace kestran
