#pragma once

#include "base/vector_unit.h"

#include <cstdint>

namespace kestran::NetGemm {

// Whether our own product is built for `unit`: AVX2 with FMA and AVX-512 (below them the BLAS
// computes the products).
bool covers(VectorUnit unit);

// c[m][p] = Σ over k (in order from 0, one fused multiply-add a step) of a[m][k] · b[k][p], for
// m < rows and p < cols, every matrix row-major with the given row strides, on `unit`, one that
// covers() and the processor runs. Each value is summed the same way whatever block of c a call
// computes and whichever unit runs it, so that any cut of a product into blocks, on any unit,
// gives the same values.
void multiply(VectorUnit unit, const float* a, std::int64_t lda, const float* b, std::int64_t ldb,
              float* c, std::int64_t ldc, std::int64_t rows, std::int64_t cols, std::int64_t k);

} // namespace kestran::NetGemm
