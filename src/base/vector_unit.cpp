#include "base/vector_unit.h"

namespace kestran {

bool processorRuns(VectorUnit unit)
{
    __builtin_cpu_init();
    switch (unit) {
    case VectorUnit::baseline:
        return true;
    case VectorUnit::avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case VectorUnit::avx512:
        return __builtin_cpu_supports("avx512f") && processorRuns(VectorUnit::avx2);
    }
    return false;
}

VectorUnit widestVectorUnit()
{
    static const VectorUnit widest = processorRuns(VectorUnit::avx512) ? VectorUnit::avx512
                                     : processorRuns(VectorUnit::avx2) ? VectorUnit::avx2
                                                                       : VectorUnit::baseline;
    return widest;
}

const char* nameOf(VectorUnit unit)
{
    switch (unit) {
    case VectorUnit::baseline:
        return "baseline";
    case VectorUnit::avx2:
        return "avx2";
    case VectorUnit::avx512:
        return "avx512";
    }
    return "?";
}

} // namespace kestran
