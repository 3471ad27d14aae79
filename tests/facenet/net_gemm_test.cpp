#include "facenet/net_gemm.h"

#include "vector_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace kestran {
namespace {

struct Shape {
    std::int64_t rows, cols, k;
};

// Shapes with every remainder of rows (blocks of 4, 6 and 8) and columns (panels of 24 and 32),
// and sums longer than one packed panel of AVX2 (256), taken up again from c.
constexpr Shape kShapes[] = {{1, 1, 1},    {7, 33, 5},   {8, 32, 27}, {13, 45, 19},
                             {4, 24, 3},   {3, 23, 9},   {9, 49, 16}, {40, 100, 64},
                             {6, 30, 300}, {9, 17, 520}, {11, 8, 257}};

struct Product {
    std::int64_t lda, ldb, ldc;
    std::vector<float> a, b;
};

// Inside larger matrices, so that the strides differ from the widths.
Product productOf(const Shape& s, std::mt19937& random)
{
    std::normal_distribution<float> normal;
    Product p{s.k + 3, s.cols + 5, s.cols + 7, {}, {}};
    p.a.resize(static_cast<std::size_t>(s.rows * p.lda));
    p.b.resize(static_cast<std::size_t>(s.k * p.ldb));
    for (auto& v : p.a)
        v = normal(random);
    for (auto& v : p.b)
        v = normal(random);
    return p;
}

// Against the plain sum on every unit our product is built for, nothing written outside the
// block; and every unit gives the same bits, as their sums take the same steps.
TEST(NetGemm, EveryUnitMatchesThePlainSumAndTheOthers)
{
    std::vector<VectorUnit> units;
    for (auto unit : test::runnableUnits())
        if (NetGemm::covers(unit))
            units.push_back(unit);
    if (units.empty())
        GTEST_SKIP() << "no AVX2: the BLAS computes the products";
    std::mt19937 random(9);
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(testing::Message() << s.rows << " × " << s.cols << ", k " << s.k);
        const Product p = productOf(s, random);
        std::map<VectorUnit, std::vector<float>> results;
        for (auto unit : units) {
            SCOPED_TRACE(nameOf(unit));
            std::vector<float> c(static_cast<std::size_t>(s.rows * p.ldc), 42.0f);
            NetGemm::multiply(unit, p.a.data(), p.lda, p.b.data(), p.ldb, c.data(), p.ldc, s.rows,
                              s.cols, s.k);
            for (std::int64_t m = 0; m < s.rows; ++m) {
                for (std::int64_t col = 0; col < p.ldc; ++col) {
                    const float got = c[static_cast<std::size_t>(m * p.ldc + col)];
                    if (col >= s.cols) {
                        EXPECT_EQ(got, 42.0f)
                            << "written outside the block at " << m << ", " << col;
                        continue;
                    }
                    double want = 0;
                    for (std::int64_t kk = 0; kk < s.k; ++kk)
                        want += double(p.a[static_cast<std::size_t>(m * p.lda + kk)]) *
                                p.b[static_cast<std::size_t>(kk * p.ldb + col)];
                    EXPECT_NEAR(got, want, 1e-4 * std::sqrt(double(s.k))) << m << ", " << col;
                }
            }
            results[unit] = std::move(c);
        }
        for (auto unit : units)
            EXPECT_EQ(results[unit], results[units.front()])
                << nameOf(unit) << " against " << nameOf(units.front());
    }
}

} // namespace
} // namespace kestran
