#include "facenet/sface.h"

#include "vector_units.h"

#include <gtest/gtest.h>
#include <opencv2/dnn.hpp>

#include <cmath>
#include <random>

namespace kestran {
namespace {

// The generated networks (every operator and attribute the runtime honours) give the same
// embedding under OpenCV's DNN module, which reads the ONNX originals, on every vector unit.
class SFaceAgainstOpenCV : public ::testing::TestWithParam<const char*> {};

TEST_P(SFaceAgainstOpenCV, SameEmbedding)
{
    const std::string base = std::string(KESTRAN_TEST_NETS) + "/" + GetParam();
    std::vector<std::string> log;
    auto ours = SFace::load(base, [&](const std::string& l) { log.push_back(l); });
    ASSERT_TRUE(ours) << (log.empty() ? "no model files" : log[0]);
    // The same network with its Gemm weights stored transposed, the form OpenCV 4.6 can run.
    auto net = cv::dnn::readNetFromONNX(base + ".opencv.onnx");

    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 2; ++round) {
        std::vector<float> image(SFace::kInputSize);
        for (auto& v : image)
            v = static_cast<float>(byte(random));
        const int shape[] = {1, 3, 112, 112};
        net.setInput(cv::Mat(4, shape, CV_32F, image.data()));
        const cv::Mat out = net.forward();
        ASSERT_EQ(out.total(), 128u);
        const float* theirs = out.ptr<float>();
        double norm = 0;
        for (int i = 0; i < 128; ++i)
            norm += double(theirs[i]) * theirs[i];
        norm = std::sqrt(norm);
        for (auto unit : test::runnableUnits()) {
            ASSERT_TRUE(ours->runtime().setVectorUnit(unit));
            const auto e = ours->embed(image);
            ASSERT_TRUE(e);
            double diff = 0;
            for (int i = 0; i < 128; ++i)
                diff += std::pow((*e)[i] - theirs[i] / norm, 2);
            EXPECT_LT(std::sqrt(diff), 1e-4)
                << "relative difference, round " << round << ", " << nameOf(unit);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GeneratedNets, SFaceAgainstOpenCV,
                         ::testing::Values("mixed", "transposed", "residual"));

} // namespace
} // namespace kestran
