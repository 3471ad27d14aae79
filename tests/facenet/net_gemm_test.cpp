#include "facenet/net_gemm.h"

#include "base/vector_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace kestran {
namespace {

struct Shape {
    std::int64_t rows, cols, k;
};

// Against the plain sum, on shapes with every remainder of rows (blocks of 8) and columns (panels
// of 32), inside larger matrices so that the strides differ from the widths.
TEST(NetGemm, MatchesThePlainSum)
{
    if (!processorRuns(VectorUnit::avx512))
        GTEST_SKIP() << "no AVX-512: the BLAS computes the products";
    std::mt19937 random(9);
    std::normal_distribution<float> normal;
    for (const Shape s : {Shape{1, 1, 1}, Shape{7, 33, 5}, Shape{8, 32, 27}, Shape{13, 45, 19},
                          Shape{40, 100, 64}}) {
        const std::int64_t lda = s.k + 3, ldb = s.cols + 5, ldc = s.cols + 7;
        std::vector<float> a(static_cast<std::size_t>(s.rows * lda)),
            b(static_cast<std::size_t>(s.k * ldb));
        for (auto& v : a)
            v = normal(random);
        for (auto& v : b)
            v = normal(random);
        std::vector<float> c(static_cast<std::size_t>(s.rows * ldc), 42.0f);
        NetGemm::multiply(a.data(), lda, b.data(), ldb, c.data(), ldc, s.rows, s.cols, s.k);
        for (std::int64_t m = 0; m < s.rows; ++m) {
            for (std::int64_t p = 0; p < ldc; ++p) {
                const float got = c[static_cast<std::size_t>(m * ldc + p)];
                if (p >= s.cols) {
                    EXPECT_EQ(got, 42.0f) << "written outside the block at " << m << ", " << p;
                    continue;
                }
                double want = 0;
                for (std::int64_t kk = 0; kk < s.k; ++kk)
                    want += double(a[static_cast<std::size_t>(m * lda + kk)]) *
                            b[static_cast<std::size_t>(kk * ldb + p)];
                EXPECT_NEAR(got, want, 1e-4 * std::sqrt(double(s.k))) << m << ", " << p;
            }
        }
    }
}

} // namespace
} // namespace kestran
