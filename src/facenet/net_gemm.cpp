#include "facenet/net_gemm.h"

#include <immintrin.h>

#include <algorithm>
#include <vector>

namespace kestran::NetGemm {
namespace {

#define KESTRAN_AVX512 __attribute__((target("avx512f,avx2,fma")))
#define KESTRAN_AVX2 __attribute__((target("avx2,fma")))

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

// AVX2's panels: up to 3 vectors of 8 columns, their rows packed one after the other, at most
// kDepth2 of them at a time (24 KiB, within the first-level cache of every AVX2 core) so that all
// the row blocks of a tile read them from there. 12 accumulators, as many rows as that makes
// (8, 6 or 4), leave registers for the panel's vectors and the broadcast of a.
constexpr std::int64_t kPanel2 = 24;
constexpr std::int64_t kDepth2 = 256;

// The lanes of a vector of 8 that hold the first `width` values.
KESTRAN_AVX2 inline __m256i lanes2(std::int64_t width)
{
    const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_cmpgt_epi32(
        _mm256_set1_epi32(static_cast<int>(std::clamp<std::int64_t>(width, 0, 8))), index);
}

// Rows of c, V vectors of columns each, the first `width` of them read and written: a sum taken up
// from the values c holds (`resume`) or from zero, one fused multiply-add for each k in order, as
// block() above.
template <int R, int V>
KESTRAN_AVX2 void block2(const float* a, std::int64_t lda, const float* panel, std::int64_t k,
                         float* c, std::int64_t ldc, std::int64_t width, bool resume)
{
    constexpr std::int64_t ldp = 8 * V;
    __m256 acc[R][V];
    alignas(32) float part[ldp] = {};
#pragma GCC unroll 8
    for (int i = 0; i < R; ++i) {
        const float* row = c + i * ldc;
        if (resume && width < ldp) {
            std::copy_n(row, width, part);
            row = part;
        }
#pragma GCC unroll 3
        for (int v = 0; v < V; ++v)
            acc[i][v] = resume ? _mm256_loadu_ps(row + 8 * v) : _mm256_setzero_ps();
    }
    for (std::int64_t kk = 0; kk < k; ++kk) {
        __m256 b[V];
#pragma GCC unroll 3
        for (int v = 0; v < V; ++v)
            b[v] = _mm256_load_ps(panel + kk * ldp + 8 * v);
#pragma GCC unroll 8
        for (int i = 0; i < R; ++i) {
            const __m256 ai = _mm256_broadcast_ss(a + i * lda + kk);
#pragma GCC unroll 3
            for (int v = 0; v < V; ++v)
                acc[i][v] = _mm256_fmadd_ps(ai, b[v], acc[i][v]);
        }
    }
#pragma GCC unroll 8
    for (int i = 0; i < R; ++i) {
        float* row = c + i * ldc;
        if (width == ldp) {
#pragma GCC unroll 3
            for (int v = 0; v < V; ++v)
                _mm256_storeu_ps(row + 8 * v, acc[i][v]);
            continue;
        }
        // The last columns: AVX2's masked stores are slow on some processors, and these are few.
#pragma GCC unroll 3
        for (int v = 0; v < V; ++v)
            _mm256_store_ps(part + 8 * v, acc[i][v]);
        std::copy_n(part, width, row);
    }
}

using Block2 = void (*)(const float*, std::int64_t, const float*, std::int64_t, float*,
                        std::int64_t, std::int64_t, bool);
// Indexed by the number of rows, up to the most of each panel width.
constexpr Block2 kOneVector[] = {nullptr,      block2<1, 1>, block2<2, 1>,
                                 block2<3, 1>, block2<4, 1>, block2<5, 1>,
                                 block2<6, 1>, block2<7, 1>, block2<8, 1>};
constexpr Block2 kTwoVectors[] = {nullptr,      block2<1, 2>, block2<2, 2>, block2<3, 2>,
                                  block2<4, 2>, block2<5, 2>, block2<6, 2>};
constexpr Block2 kThreeVectors[] = {nullptr, block2<1, 3>, block2<2, 3>, block2<3, 3>,
                                    block2<4, 3>};
struct Blocks2 {
    const Block2* byRows;
    std::int64_t rows;
};
// Indexed by the vectors of a panel, 1 to 3.
constexpr Blocks2 kBlocks2[] = {
    {nullptr, 0}, {kOneVector, 8}, {kTwoVectors, 6}, {kThreeVectors, 4}};

KESTRAN_AVX2 void multiplyAvx2(const float* a, std::int64_t lda, const float* b, std::int64_t ldb,
                               float* c, std::int64_t ldc, std::int64_t rows, std::int64_t cols,
                               std::int64_t k)
{
    struct alignas(32) Vector {
        float lanes[8];
    };
    thread_local std::vector<Vector> panel(kDepth2 * kPanel2 / 8);
    float* packed = reinterpret_cast<float*>(panel.data());
    for (std::int64_t p0 = 0; p0 < cols; p0 += kPanel2) {
        const std::int64_t width = std::min(kPanel2, cols - p0);
        const int vectors = static_cast<int>((width + 7) / 8);
        const std::int64_t ldp = 8 * vectors;
        __m256i mask[3];
        for (int v = 0; v < vectors; ++v)
            mask[v] = lanes2(width - 8 * v);
        const Blocks2& blocks = kBlocks2[vectors];
        for (std::int64_t k0 = 0; k0 < k; k0 += kDepth2) {
            const std::int64_t depth = std::min(kDepth2, k - k0);
            // Columns past `width` zero: loaded under the mask, never stored.
            for (std::int64_t kk = 0; kk < depth; ++kk) {
                const float* row = b + (k0 + kk) * ldb + p0;
                for (int v = 0; v < vectors; ++v)
                    _mm256_store_ps(packed + kk * ldp + 8 * v,
                                    _mm256_maskload_ps(row + 8 * v, mask[v]));
            }
            for (std::int64_t m = 0; m < rows; m += blocks.rows)
                blocks.byRows[std::min(blocks.rows, rows - m)](
                    a + m * lda + k0, lda, packed, depth, c + m * ldc + p0, ldc, width, k0 > 0);
        }
    }
}

} // namespace

bool covers(VectorUnit unit)
{
    return unit == VectorUnit::avx2 || unit == VectorUnit::avx512;
}

void multiply(VectorUnit unit, const float* a, std::int64_t lda, const float* b, std::int64_t ldb,
              float* c, std::int64_t ldc, std::int64_t rows, std::int64_t cols, std::int64_t k)
{
    if (unit == VectorUnit::avx512)
        multiplyAvx512(a, lda, b, ldb, c, ldc, rows, cols, k);
    else
        multiplyAvx2(a, lda, b, ldb, c, ldc, rows, cols, k);
}

} // namespace kestran::NetGemm
