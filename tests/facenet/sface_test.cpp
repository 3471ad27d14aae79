#include "facenet/sface.h"

#include "tiny_net.h"
#include "vector_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>

namespace kestran {
namespace {

using test::runnableUnits;
using test::TempDir;
using test::TinyNet;
using json = nlohmann::json;

constexpr std::int64_t kSide = 14; // the planes after the subsampling prefix

std::vector<float> testImage()
{
    std::vector<float> v(SFace::kInputSize);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>((i * 7 + i / 112) % 256);
    return v;
}

// The 3 × 14 × 14 planes that the prefix below leaves: every eighth row and column.
std::vector<double> subsampled(const std::vector<float>& image)
{
    std::vector<double> out;
    for (std::int64_t c = 0; c < 3; ++c)
        for (std::int64_t y = 0; y < kSide; ++y)
            for (std::int64_t x = 0; x < kSide; ++x)
                out.push_back(image[(c * 112 + y * 8) * 112 + x * 8]);
    return out;
}

// A 1 × 1 convolution with the identity as weights and stride 8: plain subsampling, so that the
// layers under test work on small planes.
std::string addSubsampling(TinyNet& net, const std::string& from)
{
    std::vector<float> identity(9, 0.0f);
    identity[0] = identity[4] = identity[8] = 1.0f;
    net.node("Conv", from, {net.tensor("identity", {3, 3, 1, 1}, identity)}, "small",
             {{"strides", {8, 8}}});
    return "small";
}

// Flatten and a selection matrix: the output is 128 values picked from the tensor, both ends
// included.
std::vector<std::int64_t> addSelection(TinyNet& net, const std::string& from, std::int64_t n)
{
    std::vector<std::int64_t> picks;
    std::vector<float> select(static_cast<std::size_t>(128 * n), 0.0f);
    for (std::int64_t j = 0; j < 128; ++j) {
        picks.push_back(j * (n - 1) / 127);
        select[static_cast<std::size_t>(j * n + picks.back())] = 1.0f;
    }
    net.node("Flatten", from, {}, "flat");
    net.node("Gemm", "flat", {net.tensor("select", {128, n}, select)}, "embedding",
             {{"transB", 1}});
    return picks;
}

std::vector<float> normalised(const std::vector<double>& v)
{
    const double norm = std::sqrt(std::inner_product(v.begin(), v.end(), v.begin(), 0.0));
    std::vector<float> out;
    for (double x : v)
        out.push_back(static_cast<float>(x / norm));
    return out;
}

std::vector<double> picked(const std::vector<double>& values, const std::vector<std::int64_t>& at)
{
    std::vector<double> out;
    for (auto i : at)
        out.push_back(values[static_cast<std::size_t>(i)]);
    return out;
}

struct Loaded {
    std::unique_ptr<SFace> sface;
    std::vector<std::string> log;
};

Loaded load(const TinyNet& net, const TempDir& dir)
{
    net.write(dir.path());
    Loaded l;
    l.sface = SFace::load(dir.path(), [&](const std::string& line) { l.log.push_back(line); });
    return l;
}

// On the kernels of every vector unit the processor runs.
void expectEmbedding(const TinyNet& net, const std::vector<double>& expected)
{
    TempDir dir;
    auto l = load(net, dir);
    ASSERT_TRUE(l.sface) << (l.log.empty() ? "" : l.log[0]);
    EXPECT_TRUE(l.log.empty());
    const auto want = normalised(expected);
    for (auto unit : runnableUnits()) {
        SCOPED_TRACE(nameOf(unit));
        ASSERT_TRUE(l.sface->runtime().setVectorUnit(unit));
        auto e = l.sface->embed(testImage());
        ASSERT_TRUE(e);
        ASSERT_EQ(e->size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR((*e)[i], want[i], 1e-5) << "value " << i;
    }
}

struct ConvCase {
    const char* name;
    std::int64_t outChannels, group, kH, kW, sH, sW;
    std::array<std::int64_t, 4> pads; // top, left, bottom, right
    std::int64_t biasLength;          // M: added; anything else: ignored
};

void PrintTo(const ConvCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<double> referenceConv(const std::vector<double>& x, std::int64_t c, const ConvCase& k,
                                  const std::vector<float>& w, const std::vector<float>& bias,
                                  std::int64_t& oh, std::int64_t& ow)
{
    const auto [pt, pl, pb, pr] = k.pads;
    oh = (kSide + pt + pb - k.kH) / k.sH + 1;
    ow = (kSide + pl + pr - k.kW) / k.sW + 1;
    const std::int64_t cg = c / k.group, mg = k.outChannels / k.group;
    std::vector<double> out;
    for (std::int64_t m = 0; m < k.outChannels; ++m) {
        for (std::int64_t oy = 0; oy < oh; ++oy) {
            for (std::int64_t ox = 0; ox < ow; ++ox) {
                double sum = bias.size() == static_cast<std::size_t>(k.outChannels) ? bias[m] : 0;
                for (std::int64_t ci = 0; ci < cg; ++ci)
                    for (std::int64_t ky = 0; ky < k.kH; ++ky)
                        for (std::int64_t kx = 0; kx < k.kW; ++kx) {
                            const auto iy = oy * k.sH - pt + ky, ix = ox * k.sW - pl + kx;
                            if (iy < 0 || iy >= kSide || ix < 0 || ix >= kSide)
                                continue;
                            const auto ch = (m / mg) * cg + ci;
                            sum += x[(ch * kSide + iy) * kSide + ix] *
                                   w[((m * cg + ci) * k.kH + ky) * k.kW + kx];
                        }
                out.push_back(sum);
            }
        }
    }
    return out;
}

class SFaceConv : public ::testing::TestWithParam<ConvCase> {};

TEST_P(SFaceConv, MatchesTheDirectSum)
{
    const auto& k = GetParam();
    TinyNet net;
    const auto from = addSubsampling(net, net.input);
    const std::int64_t cg = 3 / k.group;
    std::vector<float> w(static_cast<std::size_t>(k.outChannels * cg * k.kH * k.kW));
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<float>(static_cast<int>((i * 5 + 3) % 7) - 3);
    std::vector<float> bias(static_cast<std::size_t>(k.biasLength));
    for (std::size_t i = 0; i < bias.size(); ++i)
        bias[i] = 100.0f * static_cast<float>(i + 1);
    std::vector<std::string> weights{net.tensor("w", {k.outChannels, cg, k.kH, k.kW}, w)};
    if (k.biasLength > 0)
        weights.push_back(net.tensor("bias", {k.biasLength}, bias));
    net.node("Conv", from, weights, "conv",
             {{"group", k.group},
              {"kernel_shape", {k.kH, k.kW}},
              {"strides", {k.sH, k.sW}},
              {"pads", k.pads}});
    std::int64_t oh = 0, ow = 0;
    const auto want = referenceConv(subsampled(testImage()), 3, k, w, bias, oh, ow);
    const auto picks = addSelection(net, "conv", k.outChannels * oh * ow);
    expectEmbedding(net, picked(want, picks));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SFaceConv,
    ::testing::Values(ConvCase{"padded3x3", 4, 1, 3, 3, 1, 1, {1, 1, 1, 1}, 4},
                      ConvCase{"grouped1x1", 6, 3, 1, 1, 1, 1, {0, 0, 0, 0}, 6},
                      ConvCase{"depthwiseStrided", 3, 3, 3, 3, 2, 2, {1, 0, 2, 1}, 3},
                      ConvCase{"depthwise3x3", 3, 3, 3, 3, 1, 1, {1, 1, 1, 1}, 3},
                      ConvCase{"depthwise5x5", 3, 3, 5, 5, 1, 1, {2, 2, 2, 2}, 0},
                      ConvCase{"unevenKernel", 2, 1, 5, 3, 3, 2, {2, 1, 0, 3}, 2},
                      ConvCase{"strided1x1", 4, 1, 1, 1, 2, 2, {0, 0, 0, 0}, 4},
                      ConvCase{"biasOfOtherLengthIgnored", 4, 1, 3, 3, 1, 1, {1, 1, 1, 1}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

struct NormCase {
    const char* name;
    json epsilon; // null: not given
    double usedEpsilon;
    bool separate; // a Dropout between the convolution and the normalisation
};

void PrintTo(const NormCase& c, std::ostream* os)
{
    *os << c.name;
}

class SFaceBatchNorm : public ::testing::TestWithParam<NormCase> {};

TEST_P(SFaceBatchNorm, UsesItsEpsilon)
{
    const auto& k = GetParam();
    TinyNet net;
    auto from = addSubsampling(net, net.input);
    if (k.separate) {
        net.node("Dropout", from, {}, "kept");
        from = "kept";
    }
    // A variance of 1e-5 makes the epsilon decide the scale.
    const std::vector<float> scale{1.0f, 2.0f, 0.5f}, shift{1000.0f, -500.0f, 0.0f},
        mean{10.0f, 0.0f, 100.0f}, var{1e-5f, 1e-5f, 1e-5f};
    json attrs = json::object();
    if (!k.epsilon.is_null())
        attrs["epsilon"] = k.epsilon;
    net.node("BatchNormalization", from,
             {net.tensor("scale", {3}, scale), net.tensor("shift", {3}, shift),
              net.tensor("mean", {3}, mean), net.tensor("var", {3}, var)},
             "normal", attrs);
    auto x = subsampled(testImage());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const auto ch = i / (kSide * kSide);
        const double s = scale[ch] / std::sqrt(1e-5 + k.usedEpsilon);
        x[i] = shift[ch] + s * (x[i] - mean[ch]);
    }
    const auto picks = addSelection(net, "normal", 3 * kSide * kSide);
    expectEmbedding(net, picked(x, picks));
}

INSTANTIATE_TEST_SUITE_P(Epsilons, SFaceBatchNorm,
                         ::testing::Values(NormCase{"defaultFused", nullptr, 1e-5, false},
                                           NormCase{"defaultSeparate", nullptr, 1e-5, true},
                                           NormCase{"given", 0.01, 0.01, true},
                                           NormCase{"arrayCountsAsZero", json::array({1}), 0.0,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SFacePRelu, OneSlopeForAllOrOnePerChannel)
{
    for (const std::vector<float>& slopes :
         {std::vector<float>{0.5f}, std::vector<float>{0.5f, 0.25f, -2.0f}}) {
        TinyNet net;
        net.node("Sub", net.input, {net.tensor("centre", {1}, {128.0f})}, "centred");
        net.node("Mul", "centred", {net.tensor("gain", {1}, {2.0f})}, "scaled");
        const auto from = addSubsampling(net, "scaled");
        net.node("PRelu", from,
                 {net.tensor("slope", {static_cast<std::int64_t>(slopes.size()), 1, 1}, slopes)},
                 "activated");
        auto x = subsampled(testImage());
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double v = 2.0 * (x[i] - 128.0);
            const auto slope = slopes.size() == 1 ? slopes[0] : slopes[i / (kSide * kSide)];
            x[i] = v < 0 ? slope * v : v;
        }
        const auto picks = addSelection(net, "activated", 3 * kSide * kSide);
        SCOPED_TRACE(slopes.size());
        expectEmbedding(net, picked(x, picks));
    }
}

TEST(SFaceGemm, TransBChoosesTheProduct)
{
    const std::int64_t n = 3 * kSide * kSide;
    for (int transB : {0, 1}) {
        for (std::int64_t biasLength : {128, 127}) {
            TinyNet net;
            const auto from = addSubsampling(net, net.input);
            net.node("Flatten", from, {}, "flat");
            std::vector<float> b(static_cast<std::size_t>(n * 128));
            for (std::size_t i = 0; i < b.size(); ++i)
                b[i] = static_cast<float>(static_cast<int>((i * 13) % 5) - 2);
            std::vector<float> bias(static_cast<std::size_t>(biasLength), 1000.0f);
            const std::vector<std::int64_t> dims =
                transB ? std::vector<std::int64_t>{128, n} : std::vector<std::int64_t>{n, 128};
            net.node("Gemm", "flat",
                     {net.tensor("b", dims, b), net.tensor("bias", {biasLength}, bias)},
                     "embedding", {{"transB", transB}});
            const auto x = subsampled(testImage());
            std::vector<double> y(128, biasLength == 128 ? 1000.0 : 0.0);
            for (std::int64_t j = 0; j < 128; ++j)
                for (std::int64_t i = 0; i < n; ++i)
                    y[j] += x[i] * b[static_cast<std::size_t>(transB ? j * n + i : i * 128 + j)];
            SCOPED_TRACE(testing::Message() << "transB " << transB << " bias " << biasLength);
            expectEmbedding(net, y);
        }
    }
}

// The layers of the residual networks on the 3 × 14 × 14 planes, each against its values worked
// out here, on our kernels and on the plain loops.
struct LayerCase {
    const char* name;
    // Adds the layers after `from` and gives the name of their result.
    std::function<std::string(TinyNet&, const std::string& from)> build;
    // Their result for the planes `x`, channel-major.
    std::function<std::vector<double>(const std::vector<double>& x)> expected;
};

void PrintTo(const LayerCase& c, std::ostream* os)
{
    *os << c.name;
}

double plane(const std::vector<double>& x, std::int64_t c, std::int64_t y, std::int64_t z)
{
    return x[static_cast<std::size_t>((c * kSide + y) * kSide + z)];
}

// A 3 × 3 pool with stride 2 and padding 1 over each plane: 7 × 7.
std::vector<double> pool3x3(const std::vector<double>& x, bool max, bool countPadding)
{
    std::vector<double> out;
    for (std::int64_t c = 0; c < 3; ++c)
        for (std::int64_t oy = 0; oy < 7; ++oy)
            for (std::int64_t ox = 0; ox < 7; ++ox) {
                double best = -1e300, sum = 0;
                int inside = 0;
                for (std::int64_t y = oy * 2 - 1; y <= oy * 2 + 1; ++y)
                    for (std::int64_t z = ox * 2 - 1; z <= ox * 2 + 1; ++z)
                        if (y >= 0 && y < kSide && z >= 0 && z < kSide) {
                            best = std::max(best, plane(x, c, y, z));
                            sum += plane(x, c, y, z);
                            ++inside;
                        }
                out.push_back(max ? best : sum / (countPadding ? 9 : inside));
            }
    return out;
}

std::string centred(TinyNet& net, const std::string& from)
{
    net.node("Sub", from, {net.tensor("centre", {1}, {128.0f})}, "centred");
    return "centred";
}

std::vector<double> minus128(std::vector<double> x)
{
    for (auto& v : x)
        v -= 128.0;
    return x;
}

std::string pooled(TinyNet& net, const std::string& from, const char* op, json attrs)
{
    attrs["kernel_shape"] = {3, 3};
    attrs["strides"] = {2, 2};
    attrs["pads"] = {1, 1, 1, 1};
    net.node(op, centred(net, from), {}, "pooled", attrs);
    return "pooled";
}

class SFaceLayer : public ::testing::TestWithParam<LayerCase> {};

TEST_P(SFaceLayer, GivesItsValuesOnBothPaths)
{
    const auto& c = GetParam();
    TinyNet net;
    const auto out = c.build(net, addSubsampling(net, net.input));
    const auto values = c.expected(subsampled(testImage()));
    const auto picks = addSelection(net, out, static_cast<std::int64_t>(values.size()));
    const auto want = normalised(picked(values, picks));
    TempDir dir;
    auto l = load(net, dir);
    ASSERT_TRUE(l.sface) << (l.log.empty() ? "" : l.log[0]);
    const auto check = [&](const char* path) {
        SCOPED_TRACE(path);
        const auto e = l.sface->embed(testImage());
        ASSERT_TRUE(e);
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR((*e)[i], want[i], 1e-5) << "value " << i;
    };
    for (auto unit : runnableUnits()) {
        ASSERT_TRUE(l.sface->runtime().setVectorUnit(unit));
        check(nameOf(unit));
    }
    l.sface->runtime().setPath(NetRuntime::Path::plain);
    check("plain loops");
}

INSTANTIATE_TEST_SUITE_P(
    Residual, SFaceLayer,
    ::testing::Values(
        LayerCase{"relu",
                  [](TinyNet& n, const std::string& from) {
                      n.node("Relu", centred(n, from), {}, "relu");
                      return std::string("relu");
                  },
                  [](const std::vector<double>& x) {
                      auto y = minus128(x);
                      for (auto& v : y)
                          v = std::max(v, 0.0);
                      return y;
                  }},
        LayerCase{"perChannelSub",
                  [](TinyNet& n, const std::string& from) {
                      n.node("Sub", from, {n.tensor("means", {1, 3, 1, 1}, {10, 20, 30})}, "sub");
                      return std::string("sub");
                  },
                  [](const std::vector<double>& x) {
                      auto y = x;
                      for (std::size_t i = 0; i < y.size(); ++i)
                          y[i] -= 10.0 * double(1 + i / (kSide * kSide));
                      return y;
                  }},
        LayerCase{"maxPoolLeavesPaddingOut",
                  [](TinyNet& n, const std::string& from) {
                      return pooled(n, from, "MaxPool", json::object());
                  },
                  [](const std::vector<double>& x) { return pool3x3(minus128(x), true, false); }},
        LayerCase{"averagePoolLeavesPaddingOut",
                  [](TinyNet& n, const std::string& from) {
                      return pooled(n, from, "AveragePool", json::object());
                  },
                  [](const std::vector<double>& x) { return pool3x3(minus128(x), false, false); }},
        LayerCase{"averagePoolCountsPaddingWhenAsked",
                  [](TinyNet& n, const std::string& from) {
                      return pooled(n, from, "AveragePool", {{"count_include_pad", 1}});
                  },
                  [](const std::vector<double>& x) { return pool3x3(minus128(x), false, true); }},
        LayerCase{"globalAverage",
                  [](TinyNet& n, const std::string& from) {
                      n.node("GlobalAveragePool", from, {}, "mean");
                      return std::string("mean");
                  },
                  [](const std::vector<double>& x) {
                      std::vector<double> y(3, 0.0);
                      for (std::size_t i = 0; i < x.size(); ++i)
                          y[i / (kSide * kSide)] += x[i] / (kSide * kSide);
                      return y;
                  }},
        // The input of the Mul is read again by the Add, so the Mul must not write over it.
        LayerCase{"addOfAStillNeededInput",
                  [](TinyNet& n, const std::string& from) {
                      n.node("Mul", from, {n.tensor("half", {1}, {0.5f})}, "half");
                      n.node("Add", "half", {from}, "sum");
                      return std::string("sum");
                  },
                  [](const std::vector<double>& x) {
                      auto y = x;
                      for (auto& v : y)
                          v *= 1.5;
                      return y;
                  }},
        LayerCase{"padChannelsRowsAndColumns",
                  [](TinyNet& n, const std::string& from) {
                      n.node("Pad", from, {}, "padded",
                             {{"pads", {0, 1, 0, 2, 0, 2, 1, 0}}, {"value", 7.0}});
                      return std::string("padded");
                  },
                  [](const std::vector<double>& x) {
                      // 6 channels of 15 × 16: one channel before, two after, a row after,
                      // two columns before.
                      std::vector<double> y(6 * 15 * 16, 7.0);
                      for (std::int64_t c = 0; c < 3; ++c)
                          for (std::int64_t r = 0; r < kSide; ++r)
                              for (std::int64_t z = 0; z < kSide; ++z)
                                  y[static_cast<std::size_t>(((c + 1) * 15 + r) * 16 + z + 2)] =
                                      plane(x, c, r, z);
                      return y;
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// A small valid chain whose output is 128 values, for the tests of the runtime's edges.
TinyNet validNet()
{
    TinyNet net;
    const auto from = addSubsampling(net, net.input);
    addSelection(net, from, 3 * kSide * kSide);
    return net;
}

TEST(SFaceRun, WrongInputSizesGiveNoneAndLeaveTheRuntimeUsable)
{
    TempDir dir;
    auto l = load(validNet(), dir);
    ASSERT_TRUE(l.sface);
    EXPECT_FALSE(l.sface->embed(std::vector<float>(SFace::kInputSize - 1, 1.0f)));
    EXPECT_FALSE(l.sface->embed(std::vector<float>(SFace::kInputSize + 1, 1.0f)));
    const auto first = l.sface->embed(testImage());
    const auto second = l.sface->embed(testImage());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    float sum = 0;
    for (float v : *first)
        sum += v * v;
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    EXPECT_NEAR(SFace::cosine(*first, *first), 1.0f, 1e-5f);
}

TEST(SFaceRun, AllZeroOrNotFiniteOutputGivesNone)
{
    // A finite gain large enough to overflow every value: weights themselves must be finite.
    for (float gain : {0.0f, 3e38f}) {
        TinyNet net;
        net.node("Mul", net.input, {net.tensor("gain", {1}, {gain})}, "scaled");
        addSelection(net, addSubsampling(net, "scaled"), 3 * kSide * kSide);
        TempDir dir;
        auto l = load(net, dir);
        ASSERT_TRUE(l.sface);
        EXPECT_FALSE(l.sface->embed(testImage())) << gain;
    }
}

TEST(SFaceCosine, MarksIncomparableInputs)
{
    EXPECT_EQ(SFace::cosine({}, {}), -1.0f);
    EXPECT_EQ(SFace::cosine(std::vector<float>(128, 0.1f), std::vector<float>(127, 0.1f)), -1.0f);
    EXPECT_FLOAT_EQ(SFace::cosine({1.0f, 2.0f}, {3.0f, -1.0f}), 1.0f);
}

} // namespace
} // namespace kestran
