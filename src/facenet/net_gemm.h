#pragma once

#include <cstdint>

namespace kestran::NetGemm {

// Our own product, for processors with AVX-512 (below it the BLAS computes the products).
// c[m][p] = Σ over k (in order from 0) of a[m][k] · b[k][p], for m < rows and p < cols, every
// matrix row-major with the given row strides. Each value is summed the same way whatever block
// of c a call computes, so that any cut of a product into blocks gives the same values.
void multiply(const float* a, std::int64_t lda, const float* b, std::int64_t ldb, float* c,
              std::int64_t ldc, std::int64_t rows, std::int64_t cols, std::int64_t k);

} // namespace kestran::NetGemm
