#pragma once

#include "base/vector_unit.h"

#include <vector>

namespace kestran::test {

// Every vector unit this processor runs, narrowest first: the optimised path is tested on each,
// so that a machine with AVX-512 also tests the tables that AVX2 and older processors run.
inline std::vector<VectorUnit> runnableUnits()
{
    std::vector<VectorUnit> units;
    for (auto unit : {VectorUnit::baseline, VectorUnit::avx2, VectorUnit::avx512})
        if (processorRuns(unit))
            units.push_back(unit);
    return units;
}

} // namespace kestran::test
