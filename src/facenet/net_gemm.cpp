#include "facenet/net_gemm.h"

#include <immintrin.h>

#include <algorithm>
#include <vector>

namespace kestran::NetGemm {
namespace {

#define KESTRAN_AVX512 __attribute__((target("avx512f,avx2,fma")))

constexpr std::int64_t kPanel = 32; // columns of b to a block: two vectors of 16

// Rows of c, 32 columns each: R × 2 accumulators in registers over the whole sum. The 32 columns
// of b for each k are at panel + k · ldp.
template <int R>
KESTRAN_AVX512 inline void block(const float* a, std::int64_t lda, const float* panel,
                                 std::int64_t ldp, std::int64_t k, float* c, std::int64_t ldc,
                                 __mmask16 low, __mmask16 high)
{
    // Unrolled at every optimisation level, so that the accumulators stay in registers.
    __m512 lo[R], hi[R];
#pragma GCC unroll 8
    for (int i = 0; i < R; ++i)
        lo[i] = hi[i] = _mm512_setzero_ps();
    for (std::int64_t kk = 0; kk < k; ++kk) {
        const __m512 b0 = _mm512_loadu_ps(panel + kk * ldp);
        const __m512 b1 = _mm512_loadu_ps(panel + kk * ldp + 16);
#pragma GCC unroll 8
        for (int i = 0; i < R; ++i) {
            const __m512 ai = _mm512_set1_ps(a[i * lda + kk]);
            lo[i] = _mm512_fmadd_ps(ai, b0, lo[i]);
            hi[i] = _mm512_fmadd_ps(ai, b1, hi[i]);
        }
    }
#pragma GCC unroll 8
    for (int i = 0; i < R; ++i) {
        _mm512_mask_storeu_ps(c + i * ldc, low, lo[i]);
        _mm512_mask_storeu_ps(c + i * ldc + 16, high, hi[i]);
    }
}

// The lanes of a vector of 16 that hold the first `width` values.
__mmask16 lanes(std::int64_t width)
{
    return static_cast<__mmask16>(width >= 16 ? 0xffffu : width > 0 ? (1u << width) - 1 : 0u);
}

using Block = void (*)(const float*, std::int64_t, const float*, std::int64_t, std::int64_t, float*,
                       std::int64_t, __mmask16, __mmask16);
// Indexed by the number of rows, 1 to 8.
constexpr Block kBlocks[] = {nullptr,  block<1>, block<2>, block<3>, block<4>,
                             block<5>, block<6>, block<7>, block<8>};

KESTRAN_AVX512 void multiplyAvx512(const float* a, std::int64_t lda, const float* b,
                                   std::int64_t ldb, float* c, std::int64_t ldc, std::int64_t rows,
                                   std::int64_t cols, std::int64_t k)
{
    // The last columns, fewer than 32, padded with zeros for every k.
    thread_local std::vector<float> panel;
    if (panel.size() < static_cast<std::size_t>(k * kPanel))
        panel.resize(static_cast<std::size_t>(k * kPanel));
    for (std::int64_t p0 = 0; p0 < cols; p0 += kPanel) {
        const std::int64_t width = std::min(kPanel, cols - p0);
        const __mmask16 low = lanes(width), high = lanes(width - 16);
        const float* p = b + p0;
        std::int64_t ldp = ldb;
        if (width < kPanel) {
            for (std::int64_t kk = 0; kk < k; ++kk) {
                const float* row = b + kk * ldb + p0;
                _mm512_storeu_ps(panel.data() + kk * kPanel, _mm512_maskz_loadu_ps(low, row));
                _mm512_storeu_ps(panel.data() + kk * kPanel + 16,
                                 _mm512_maskz_loadu_ps(high, row + 16));
            }
            p = panel.data();
            ldp = kPanel;
        }
        for (std::int64_t m = 0; m < rows; m += 8)
            kBlocks[std::min<std::int64_t>(8, rows - m)](a + m * lda, lda, p, ldp, k,
                                                         c + m * ldc + p0, ldc, low, high);
    }
}

} // namespace

void multiply(const float* a, std::int64_t lda, const float* b, std::int64_t ldb, float* c,
              std::int64_t ldc, std::int64_t rows, std::int64_t cols, std::int64_t k)
{
    multiplyAvx512(a, lda, b, ldb, c, ldc, rows, cols, k);
}

} // namespace kestran::NetGemm
